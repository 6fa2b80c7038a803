/*
 * Cuts a typed account at its last "@" into user and host, then takes a port off the host if there
 * is one. Each refusal returns an Account with only its error set, so callers test error before
 * using the other fields.
 */
#include "clean/AccountSplit.h"

#include "clean/CommandLine.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

constexpr char16_t kAt = u'@';

// 1 to 65535 in decimal digits, or 0 when the text is anything else.
qint32 portNumber(const QString& text) {
    // Five digits keep the value at 99999 or less, far from overflow, before the range check.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    qint32 value = 0;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return 0;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return value <= 65535 ? value : 0;
}

Account refused(const BoxText& box) {
    Account a;
    a.error = &box;
    return a;
}

} // namespace

Account splitAccount(const QString& account) {
    const qsizetype first = account.indexOf(kAt);
    if (first < 0)
        return refused(box::NoAtSign);
    const qsizetype last = account.lastIndexOf(kAt);
    if (first == 0 || last == account.size() - 1 || breaksCommandLine(account))
        return refused(box::InvalidAccount);

    Account a;
    // "joe@home@host:995" gives user "joe@home", host "host" and port 995.
    a.user = account.left(last);
    QString host = account.mid(last + 1);
    if (host.startsWith(u'[')) {
        // "[address]" or "[address]:port"
        const qsizetype close = host.indexOf(u']');
        // Catches both a missing "]" (-1) and the empty "[]" (1).
        if (close < 2)
            return refused(box::InvalidAccount);
        const QString after = host.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':') || (a.port = portNumber(after.mid(1))) == 0)
                return refused(box::InvalidAccount);
        }
        host = host.mid(1, close - 1);
        a.bracketed = true;
    } else if (host.count(u':') == 1) {
        // A host with several ":" and no brackets is an IPv6 address without a port: taken whole.
        const qsizetype colon = host.indexOf(u':');
        a.port = portNumber(host.mid(colon + 1));
        host.truncate(colon);
        // Port 0 here means a typed port that is no good, so "joe@host:" and "joe@host:0" are
        // refused.
        if (a.port == 0 || host.isEmpty())
            return refused(box::InvalidAccount);
    }
    a.host = lowerAZ(host);
    return a;
}

} // namespace plsr
