#include "clean/CleanRun.h"

namespace plsr {

void CleanRun::begin() {
    ++generation_;
    running_ = true;
    refusedDeletions = 0;
    framer.clear();
}

void CleanRun::finish() {
    ++generation_;
    running_ = false;
    framer.clear();
}

void CleanRun::send(const QByteArray& command) {
    connection.sendText(command);
    connection.expectReply();
}

} // namespace plsr
