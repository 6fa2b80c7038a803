#pragma once
// What a window tells the user once they have stopped a clean: whether anything is gone from the
// server. Only a QUIT the server accepted removes messages, so the truth depends on where the stop
// fell: before any QUIT (nothing, or what earlier confirmed rounds removed), or while QUIT's
// answer was awaited (in doubt).

#include "clean/CleanOutcome.h"

#include <QString>

namespace plsr {

// The information box, for an outcome that ended as Abandoned.
QString stoppedBoxText(const CleanOutcome& outcome);
// The status line that stays after it.
QString stoppedStatusText(const CleanOutcome& outcome);

} // namespace plsr
