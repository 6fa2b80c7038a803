/*
 * Turns asynchronous signals into an event-loop notification through the self-pipe technique: the
 * handler sets a flag and writes a byte, and a socket notifier on the read end drains the pipe and
 * emits the Qt signal. The flag can be polled without the loop and stays set until another object
 * is constructed.
 */
#include "cli/Interrupts.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plsr::cli {
namespace {

// The handler can reach only file-scope state, so a second object alive at the same time would
// overwrite the pipe and the saved handlers.
int pipeFds[2] = {-1, -1};
std::atomic<bool> arrived{false};
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousHup {}; // a closed terminal or session: as SIGTERM

extern "C" void onSignal(int) {
    // Set before the write, so that pending() is already true when the loop wakes.
    arrived.store(true);
    const char byte = 1;
    // Nothing to do when the pipe is full: one byte is enough to wake the loop.
    [[maybe_unused]] const ssize_t ignored = ::write(pipeFds[1], &byte, 1);
}

} // namespace

Interrupts::Interrupts() {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeFds[0] = pipeFds[1] = -1;
    arrived.store(false);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: see the header
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGHUP, &action, &previousHup);
    // Without a pipe interrupted() is never emitted, but pending() still works.
    if (pipeFds[0] >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            drain();
            emit interrupted();
        });
    }
}

Interrupts::~Interrupts() {
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    // The handlers are restored first and the notifier goes next, so neither can use a descriptor
    // once it is closed.
    notifier_.reset();
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool Interrupts::pending() const {
    return arrived.load();
}

void Interrupts::drain() {
    char buffer[64];
    // The read end is non-blocking, so the loop stops once the pipe is empty; bytes left behind
    // would fire the notifier again.
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
}

} // namespace plsr::cli
