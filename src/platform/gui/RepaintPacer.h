#pragma once
// Keeps a widget's repaints to the pace of the screen. A status line that the engine rewrites
// for every server reply would otherwise be painted and flushed to the display thousands of
// times a second, and the window would spend its time drawing texts nobody can read. The first
// change after a quiet spell is flushed at once; changes that follow within the interval are
// gathered into one flush when the interval is up, so the latest state always reaches the
// screen, at most one interval late, and never more than once an interval while changes keep
// coming.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace plsr {

class RepaintPacer : public QObject {
public:
    // Milliseconds on a steady clock; replaceable so that tests decide what "now" is.
    using Clock = std::function<qint64()>;

    static constexpr std::chrono::milliseconds DefaultInterval{50};

    RepaintPacer(std::function<void()> flush, QObject* parent = nullptr,
                 std::chrono::milliseconds interval = DefaultInterval);

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Something on screen is out of date.
    void changed();
    // A change is waiting for its flush.
    bool pending() const { return timer_.isActive(); }

private:
    void flushNow();

    std::function<void()> flush_;
    qint64 interval_;
    Clock clock_;
    QTimer timer_;
    bool flushed_ = false;
    qint64 lastFlush_ = 0;
};

} // namespace plsr
