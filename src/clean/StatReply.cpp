/*
 * Reads the message count and mailbox size from a STAT reply by slicing views of it, and gives
 * figures only when both parse and neither is negative.
 */
#include "clean/StatReply.h"

#include "platform/core/TextRules.h"

namespace plsr {

std::optional<StatFigures> parseStatReply(QStringView reply) {
    // Figures under any other status are not the mailbox's: "garbage 3 0" is no count of three.
    if (!reply.startsWith(u"+OK"))
        return std::nullopt;
    QStringView rest = reply;
    const qsizetype firstSpace = rest.indexOf(u' ');
    if (firstSpace >= 0)
        rest = rest.mid(firstSpace + 1);
    // For "+OK 3 1200\r\n" rest is "3 1200\r\n": cr is 6 and space 1, so the size is the 4
    // characters from index 2. Without a CR, cr is -1 and the size stays empty.
    const qsizetype cr = rest.indexOf(u'\r');
    const qsizetype space = rest.indexOf(u' ');
    const qsizetype sizeLength = cr - space - 1;
    const QStringView sizeText = sizeLength > 0 ? rest.mid(space + 1, sizeLength) : QStringView();
    const QStringView countText = space >= 0 ? rest.left(space) : rest;

    const std::optional<qint64> bytes = strToInt64(sizeText);
    const std::optional<qint32> count = strToInt(countText);
    if (!bytes || !count || *count < 0 || *bytes < 0)
        return std::nullopt;
    return StatFigures{countText.toString(), *count, *bytes};
}

} // namespace plsr
