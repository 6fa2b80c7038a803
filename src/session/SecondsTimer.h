#pragma once
// The clock of a real wait: one precise QTimer, a tick a second, the end measured on the
// monotonic clock.

#include "session/WaitClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace plsr {

class SecondsTimer : public WaitClock {
public:
    SecondsTimer();
    void wait(qint32 seconds, std::function<void(qint32 left)> tick, std::function<void()> done) override;
    void stop() override;

private:
    void elapse();

    QTimer timer_;
    qint32 left_ = 0;
    qint64 totalMs_ = 0;
    QElapsedTimer started_;
    std::function<void(qint32)> tick_;
    std::function<void()> done_;
};

} // namespace plsr
