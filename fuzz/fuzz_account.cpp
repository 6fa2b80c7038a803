// The account field as the start of a clean reads it, and the dotted-address rule that turns a
// host into an IPv4 address. An accepted account splits into a user and a host that together
// give back what was typed, at its last "@", and neither holds a CR, LF or NUL that would let a
// command run on into another. The dotted-address rule agrees with the C library's inet_aton,
// bar what our rule refuses on purpose (anything after the last part).

#include "clean/AccountSplit.h"
#include "platform/core/TextRules.h"
#include "platform/net/DottedAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

using namespace plsr;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool breaksLine(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

void checkAccount(const QString& typed) {
    const QString account = trimmed(typed);
    if (account.isEmpty())
        return; // refused before the split
    const Account a = splitAccount(account);
    if (a.error) {
        check(a.error == &box::InvalidAccount || a.error == &box::NoAtSign,
              "a refusal has one of the account boxes");
        check((a.error == &box::NoAtSign) == !account.contains(u'@'),
              "the box about the missing @ exactly when there is none");
        return;
    }
    check(!breaksLine(a.user) && !breaksLine(a.host), "no CR, LF or NUL in an accepted account");
    check(!a.user.isEmpty() && !a.host.isEmpty(), "user and host are not empty");
    check(account.startsWith(a.user + u'@'), "the user is what comes before the @");
    const QString rest = account.mid(a.user.size() + 1);
    check(!rest.contains(u'@'), "the split is at the last @");
    QString host = rest;
    if (a.port != 0) {
        check(a.port >= 1 && a.port <= 65535, "a typed port is 1 to 65535");
        const qsizetype colon = host.lastIndexOf(u':');
        check(colon > 0 && strToInt(host.mid(colon + 1)) == a.port,
              "the port is the number after the last :");
        for (QChar c : host.mid(colon + 1))
            check(c >= u'0' && c <= u'9', "a port is digits only");
        host.truncate(colon);
    }
    if (a.bracketed) {
        check(host.startsWith(u'[') && host.endsWith(u']'), "brackets around an IPv6 host");
        host = host.mid(1, host.size() - 2);
    }
    check(lowerAZ(host) == a.host, "the host is what was typed, A to Z lower-cased");
}

void checkDotted(const QString& text) {
    const std::optional<quint32> ours = net::parseDottedAddress(text);
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() > 0 && c.unicode() < 128;
    if (!ascii) {
        check(!ours, "an address is ASCII");
        return;
    }
    const QByteArray latin = text.toLatin1();
    in_addr libc{};
    const bool accepted = ::inet_aton(latin.constData(), &libc) != 0;
    // inet_aton stops at the first white space and ignores what follows; our rule refuses it.
    const bool trailing = latin.contains(' ') || latin.contains('\t') || latin.contains('\n') ||
                          latin.contains('\r') || latin.contains('\v') || latin.contains('\f');
    if (ours) {
        check(accepted && !trailing, "an address ours is one for the C library too");
        check(ntohl(libc.s_addr) == *ours, "the same address as the C library's");
        check(*ours != 0xFFFFFFFFu, "255.255.255.255 is no address");
    } else if (!trailing) {
        check(!accepted || ntohl(libc.s_addr) == 0xFFFFFFFFu, "what the C library takes, ours takes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString utf8 = QString::fromUtf8(bytes);
    checkAccount(utf8);
    checkAccount(QString::fromLatin1(bytes));
    checkDotted(QString::fromLatin1(bytes));
    const qsizetype at = utf8.lastIndexOf(u'@');
    if (at >= 0)
        checkDotted(utf8.mid(at + 1));
    return 0;
}
