/*
 * Decides whether an address text means loopback: it strips the text to a bare lower-case form,
 * compares that with two spellings of the IPv6 loopback, and hands the rest, less any IPv4-mapped
 * prefix, to a strict dotted-decimal check.
 */
#include "clean/LoopbackAddress.h"

#include <QStringList>

namespace plsr {
namespace {

bool isLoopbackIpv4(QStringView address) {
    const QList<QStringView> parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || part.toUInt() > 255)
            return false;
        // toUInt gives 0 for text it cannot parse, so "127.x.0.1" passes the range test above and
        // is turned away only here.
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
    }
    return parts[0].toUInt() == 127;
}

} // namespace

bool isLoopbackAddress(const QString& address) {
    QString text = address.trimmed().toLower();
    text = text.section(u'%', 0, 0); // a zone names the interface, not the host
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    if (text == u"::1" || text == u"0:0:0:0:0:0:0:1")
        return true;
    for (const QLatin1String mapped : {QLatin1String("::ffff:"), QLatin1String("0:0:0:0:0:ffff:")})
        if (text.startsWith(mapped))
            return isLoopbackIpv4(QStringView(text).mid(mapped.size()));
    return isLoopbackIpv4(text);
}

} // namespace plsr
