#pragma once
// SIGINT, SIGTERM and SIGHUP, turned into a Qt signal on the event loop (a signal handler may do almost
// nothing itself). The handlers are installed without SA_RESTART, so that a read from the
// terminal that is waiting for an answer returns at once (EINTR) and the prompt can give up.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace plsr::cli {

class Interrupts : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override; // the earlier handlers are back
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // A signal has arrived (whether or not interrupted() has been emitted for it yet).
    bool pending() const;

signals:
    void interrupted();

private:
    void drain();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace plsr::cli
