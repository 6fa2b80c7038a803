/*
 * Turns the user's wording into protocol settings: a word into a choice and back, a scheme prefix
 * off an account, and a default IMAP port. The functions are independent and keep no state.
 */
#include "clean/MailProtocol.h"

#include <utility>

namespace plsr {

std::optional<ProtocolChoice> parseProtocolChoice(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("auto"))
        return ProtocolChoice::Auto;
    if (t == QLatin1String("pop3"))
        return ProtocolChoice::Pop3;
    if (t == QLatin1String("imap"))
        return ProtocolChoice::Imap;
    return std::nullopt;
}

QString protocolWord(ProtocolChoice choice) {
    switch (choice) {
    case ProtocolChoice::Pop3:
        return QStringLiteral("pop3");
    case ProtocolChoice::Imap:
        return QStringLiteral("imap");
    case ProtocolChoice::Auto:
        // Leaves the switch for the final return, which also gives any value outside the
        // enumeration a word.
        break;
    }
    return QStringLiteral("auto");
}

AccountScheme splitAccountScheme(const QString& account) {
    AccountScheme s;
    s.account = account;
    for (const auto& [prefix, tls] :
         {std::pair{QLatin1String("imap://"), false}, {QLatin1String("imaps://"), true}}) {
        if (account.startsWith(prefix, Qt::CaseInsensitive)) {
            s.protocol = MailProtocol::Imap;
            s.implicitTls = tls;
            s.account = account.mid(prefix.size());
        }
    }
    return s;
}

qint32 imapPortFor(qint32 pop3Port, bool tlsFirst) {
    return tlsFirst || pop3Port == 995 ? 993 : 143;
}

} // namespace plsr
