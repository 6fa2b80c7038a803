#include "clean/CommandWindow.h"

#include "clean/CleanRun.h"

#include <algorithm>

namespace plsr {

void CommandWindow::restart() {
    window_ = First;
    answeredInWindow_ = 0;
}

void CommandWindow::answered() {
    if (!pipelined_ || ++answeredInWindow_ < window_)
        return;
    answeredInWindow_ = 0;
    if (window_ == Max)
        return;
    window_ = std::min(2 * window_, Max);
    // Room for the replies to the larger window, before any of them is sent.
    run_.limitInput(window_);
}

} // namespace plsr
