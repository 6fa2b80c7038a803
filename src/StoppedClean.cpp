/*
 * Picks the wording for a stopped clean from two facts, whether QUIT was sent and how many
 * messages were removed; the box and the status line test them in the same order, so they agree.
 */
#include "StoppedClean.h"

#include "clean/BoxTexts.h"
#include "platform/core/TextRules.h"

namespace plsr {

QString stoppedBoxText(const CleanOutcome& outcome) {
    const QString removed = intToStr(outcome.removed);
    // What the rounds before removed went through the Trash (Gmail) and is gone from there too.
    const QString emptied = outcome.removed > 0 ? alsoRemovedFromLine(outcome.emptiedFolder) : QString();
    // Tested first, since earlier removals do not settle the last round. With none removed, the
    // placeholder becomes empty.
    if (outcome.quitSent)
        return box::StoppedInDoubt.toString().arg(
            outcome.removed > 0
                ? QStringLiteral("\n%1 message(s) were removed for certain in the rounds before.")
                          .arg(removed) +
                      emptied
                : QString());
    if (outcome.removed > 0)
        return box::StoppedAfterRounds.toString().arg(removed) + emptied;
    return box::StoppedNothingDeleted.toString();
}

QString stoppedStatusText(const CleanOutcome& outcome) {
    // The doubt outranks the count here too, which only the box then mentions.
    if (outcome.quitSent)
        return QStringLiteral("Stopped: the deletion is in doubt");
    if (outcome.removed > 0)
        return QStringLiteral("Stopped: ") + intToStr(outcome.removed) +
               QStringLiteral(" message(s) were removed for certain");
    return QStringLiteral("Stopped: nothing was deleted");
}

} // namespace plsr
