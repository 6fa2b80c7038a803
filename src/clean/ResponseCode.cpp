#include "clean/ResponseCode.h"

#include "platform/core/TextRules.h"

#include <QList>

namespace plsr {

ResponseCode responseCode(QStringView reply) {
    if (!reply.startsWith(u'-'))
        return ResponseCode::None;
    // The code follows the status indicator and one space, and nowhere else counts: a server's
    // text may quote brackets of its own.
    const qsizetype space = reply.indexOf(u' ');
    if (space < 0 || reply.mid(space + 1, 1) != u"[")
        return ResponseCode::None;
    const QStringView rest = reply.mid(space + 2);
    const qsizetype close = rest.indexOf(u']');
    if (close < 0)
        return ResponseCode::None;
    // Levels are compared without regard to the case of A to Z, and a level below the ones known
    // is read as the level above it (RFC 2449, section 8).
    const QList<QStringView> levels = rest.left(close).split(u'/');
    const auto is = [&levels](qsizetype i, QLatin1String name) {
        return levels.size() > i && lowerAZ(levels[i]) == name;
    };
    if (is(0, QLatin1String("in-use")))
        return ResponseCode::InUse;
    if (is(0, QLatin1String("login-delay")))
        return ResponseCode::LoginDelay;
    if (is(0, QLatin1String("sys")) && is(1, QLatin1String("temp")))
        return ResponseCode::SysTemp;
    if (is(0, QLatin1String("sys")) && is(1, QLatin1String("perm")))
        return ResponseCode::SysPerm;
    return ResponseCode::None;
}

} // namespace plsr
