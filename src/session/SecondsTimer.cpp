#include "session/SecondsTimer.h"

namespace plsr {

SecondsTimer::SecondsTimer() {
    // A coarse timer may fire up to 5% early: a wait a server counts must not end before its time.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { elapse(); });
}

void SecondsTimer::wait(qint32 seconds, std::function<void(qint32 left)> tick, std::function<void()> done) {
    stop();
    left_ = qMax(seconds, 0);
    totalMs_ = qint64(left_) * 1000;
    tick_ = std::move(tick);
    done_ = std::move(done);
    started_.start();
    if (left_ == 0) {
        // Not from inside the caller: done() may well start what the caller is still ending.
        timer_.start(0);
        return;
    }
    tick_(left_);
    timer_.start(1000);
}

void SecondsTimer::elapse() {
    // Measured on the monotonic clock from the start, so that late or early timeouts do not add
    // up: the wait ends when its time has passed, never before.
    const qint64 remainingMs = totalMs_ - started_.elapsed();
    if (remainingMs > 0) {
        const qint32 left = qint32((remainingMs + 999) / 1000);
        if (left < left_) {
            left_ = left;
            tick_(left_);
        }
        timer_.start(int(remainingMs - qint64(left - 1) * 1000));
        return;
    }
    left_ = 0;
    const auto done = std::move(done_);
    done_ = nullptr;
    tick_ = nullptr;
    if (done)
        done();
}

void SecondsTimer::stop() {
    timer_.stop();
    left_ = 0;
    tick_ = nullptr;
    done_ = nullptr;
}

} // namespace plsr
