#include "platform/gui/RepaintPacer.h"

#include <QElapsedTimer>

namespace plsr {
namespace {

qint64 steadyNow() {
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return start.elapsed();
}

} // namespace

RepaintPacer::RepaintPacer(std::function<void()> flush, QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent), flush_(std::move(flush)), interval_(interval.count()), clock_(steadyNow) {
    timer_.setSingleShot(true);
    // Late is better than coarse: the default coarse timer may fire up to 5% off.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { flushNow(); });
}

void RepaintPacer::changed() {
    if (timer_.isActive())
        return; // the flush to come shows this change too
    const qint64 since = clock_() - lastFlush_;
    if (!flushed_ || since >= interval_ || since < 0)
        flushNow();
    else
        timer_.start(static_cast<int>(interval_ - since));
}

void RepaintPacer::flushNow() {
    timer_.stop();
    flushed_ = true;
    lastFlush_ = clock_();
    flush_();
}

} // namespace plsr
