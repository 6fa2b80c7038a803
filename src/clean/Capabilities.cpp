/*
 * Turns the lines of a capability list into one Capabilities value, keeping no state between
 * calls. Each line is trimmed, split into an upper-cased tag and its arguments, and matched
 * against the known tags. Plain tags set a flag, while those with figures go through helpers that
 * return nothing when an argument does not read. Such a line is skipped and the rest of the list
 * still counts.
 */
#include "clean/Capabilities.h"

#include <limits>

namespace plsr {
namespace {

// Digits only, as RFC 2449 writes its figures: no sign, no spaces, nothing past 32 bits.
std::optional<qint32> figure(const QByteArray& word) {
    if (word.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never exceeds ten times the qint32 maximum plus 9 and
        // cannot overflow qint64: "2147483647" passes, "2147483648" is refused at its last digit.
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(value);
}

// "USER" after a figure: the figure is the least over the server's users. Anything else there
// leaves the line unread.
std::optional<bool> perUserMark(const QByteArrayList& args) {
    if (args.size() == 1)
        return false;
    if (args.size() == 2 && args[1].toUpper() == "USER")
        return true;
    return std::nullopt;
}

std::optional<Capabilities::LoginDelay> loginDelay(const QByteArrayList& args) {
    const std::optional<qint32> seconds = args.isEmpty() ? std::nullopt : figure(args[0]);
    const std::optional<bool> perUser = perUserMark(args);
    if (!seconds || !perUser)
        return std::nullopt;
    return Capabilities::LoginDelay{*seconds, *perUser};
}

std::optional<Capabilities::Expiry> expiry(const QByteArrayList& args) {
    const std::optional<bool> perUser = perUserMark(args);
    if (args.isEmpty() || !perUser)
        return std::nullopt;
    // Tested before figure(), which would refuse the letters and lose the line.
    if (args[0].toUpper() == "NEVER")
        return Capabilities::Expiry{std::nullopt, *perUser};
    const std::optional<qint32> days = figure(args[0]);
    if (!days)
        return std::nullopt;
    return Capabilities::Expiry{days, *perUser};
}

} // namespace

Capabilities parseCapabilities(const QByteArrayList& lines) {
    Capabilities caps;
    for (const QByteArray& line : lines) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        // simplified() folds runs of whitespace into one space, so no argument is empty; text is
        // not empty here, so takeFirst() has a tag to take.
        QByteArrayList args = text.simplified().split(' ');
        const QByteArray tag = args.takeFirst().toUpper();
        if (tag == "STLS")
            caps.stls = true;
        else if (tag == "PIPELINING")
            caps.pipelining = true;
        else if (tag == "UIDL")
            caps.uidl = true;
        else if (tag == "TOP")
            caps.top = true;
        else if (tag == "USER")
            caps.user = true;
        else if (tag == "RESP-CODES")
            caps.respCodes = true;
        else if (tag == "AUTH-RESP-CODE")
            caps.authRespCode = true;
        else if (tag == "SASL") {
            for (const QByteArray& mechanism : args) {
                const QString name = QString::fromLatin1(mechanism.toUpper());
                if (!caps.saslMechanisms.contains(name))
                    caps.saslMechanisms << name;
            }
        } else if (tag == "LOGIN-DELAY") {
            // An unreadable line leaves an earlier figure in place; a later readable one replaces
            // it.
            if (const auto delay = loginDelay(args))
                caps.loginDelay = delay;
        } else if (tag == "EXPIRE") {
            if (const auto kept = expiry(args))
                caps.expire = kept;
        } else if (tag == "IMPLEMENTATION") {
            // Cut from text rather than joined from args, which keeps the spacing inside the
            // server's words.
            caps.implementation = QString::fromUtf8(text.mid(tag.size()).trimmed());
        }
    }
    return caps;
}

} // namespace plsr
