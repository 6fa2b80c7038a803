/*
 * Counts a wait down on one repeating timer: wait(3) ticks 3 at once, then 2 and 1 a second apart,
 * and calls done a second after that.
 */
#include "session/SecondsTimer.h"

namespace plsr {

SecondsTimer::SecondsTimer() {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { elapse(); });
}

void SecondsTimer::wait(qint32 seconds, std::function<void(qint32 left)> tick, std::function<void()> done) {
    stop();
    left_ = qMax(seconds, 0);
    tick_ = std::move(tick);
    done_ = std::move(done);
    if (left_ == 0) {
        // Not from inside the caller: done() may well start what the caller is still ending.
        timer_.start(0);
        return;
    }
    tick_(left_);
    timer_.start(1000);
}

void SecondsTimer::elapse() {
    if (left_ > 1) {
        tick_(--left_);
        return;
    }
    timer_.stop();
    left_ = 0;
    // Moved out and the members cleared before the call, since done() may start a new wait whose
    // callbacks must survive.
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
