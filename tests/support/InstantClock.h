#pragma once
// A clock for the waits between sessions that does not make a test wait: every tick at once, then
// done() at once, and each wait's length recorded. Held, it keeps the wait under way until the
// test goes on (or stops it), which is where a test gives up during a wait.

#include "session/WaitClock.h"

#include <QList>

namespace plsr::test {

class InstantClock : public WaitClock {
public:
    // Both outlive the session that owns the clock: the test keeps them.
    struct Record {
        QList<qint32> waits;
        bool hold = false;
        std::function<void()> held; // the done() of a held wait, until it ends
    };
    explicit InstantClock(Record& record) : record_(record) {}

    void wait(qint32 seconds, std::function<void(qint32 left)> tick, std::function<void()> done) override {
        record_.waits << seconds;
        for (qint32 left = seconds; left >= 1; --left)
            tick(left);
        if (record_.hold)
            record_.held = std::move(done);
        else
            done();
    }
    void stop() override { record_.held = nullptr; }

private:
    Record& record_;
};

} // namespace plsr::test
