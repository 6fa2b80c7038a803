#pragma once
// Waiting whole seconds on the event loop, with a tick for each second left so that a front end
// can count down. The real clock is a timer; tests bring one that does not make them wait.

#include <QtGlobal>
#include <functional>

namespace plsr {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    // tick(left) for left = seconds down to 1, a second apart, then done() a second after the
    // last tick (at once for 0 seconds). A new wait, or stop(), ends the one under way without done().
    virtual void wait(qint32 seconds, std::function<void(qint32 left)> tick, std::function<void()> done) = 0;
    virtual void stop() = 0;
};

} // namespace plsr
