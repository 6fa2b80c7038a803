#include "clean/CommandWindow.h"

#include "clean/CleanRun.h"

#include <algorithm>

namespace plsr {

void CommandWindow::start(qint64 commands) {
    window_ = qint32(std::clamp<qint64>(commands, 1, Max));
    if (pipelined_)
        run_.limitInput(window_);
}

} // namespace plsr
