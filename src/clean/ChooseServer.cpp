/*
 * Turns an account as typed into the server to connect to, and words what the user is told of that
 * server. chooseServer() tries the provider table first, then the SRV answers it is handed, and
 * falls back to the host as typed; it performs no lookup itself, so a caller asks
 * needsServiceLookup() first and passes the answers in. The functions that build text read the
 * resulting ServerChoice: its source, its provider row (null when none is known) and an SRV target
 * that was not used. Nothing here keeps state between calls, and an empty string or list means
 * there is nothing to say.
 */
#include "clean/ChooseServer.h"

#include "platform/core/TextRules.h"

#include <algorithm>
#include <optional>

namespace plsr {
namespace {

bool hasLetterAZ(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch >= u'a' && ch <= u'z'; });
}

// Names that never reach the DNS: a host of the local network, or of this machine.
bool localName(const QString& host) {
    return !host.contains(u'.') || host == QLatin1String("localhost") ||
           host.endsWith(QLatin1String(".localhost"));
}

// A lone "." becomes empty here, which chooseServer() takes as a service not offered. Lower-casing
// matters because withinDomain() compares exactly.
QString withoutRootDot(QString name) {
    if (name.endsWith(u'.'))
        name.chop(1);
    return lowerAZ(name);
}

// The dot put before the domain keeps the match on a label boundary: pop.example.com is within
// example.com, but notexample.com is not.
bool withinDomain(const QString& target, const QString& domain) {
    return target == domain || target.endsWith(u'.' + domain);
}

// RFC 2782 picks by weight at random among the lowest priority; the heaviest is as good a
// server, and the same one each time, which a person reading --show-server expects.
std::optional<SrvRecord> best(QList<SrvRecord> records) {
    // Lower priority first, then higher weight. Of (priority 10, weight 5), (10, 20) and (20, 90)
    // the second wins. The stable sort leaves full ties in the order of the answer, and the list
    // is a copy, so the caller's answers stay untouched.
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    if (records.isEmpty())
        return std::nullopt;
    return records.front();
}

// Called only for accounts whose user part holds no @, since namesItsServer() and
// needsServiceLookup() sort out the others; the result therefore never gets a second one from
// here.
QString wholeAddress(const Account& account) {
    return account.user + u'@' + account.host;
}

ServerChoice typed(const Account& account, qint32 typedPort, SecurityMode typedSecurity) {
    ServerChoice c;
    c.host = account.host;
    c.bracketed = account.bracketed;
    // Port 0 means that none was typed with the account.
    c.port = account.port != 0 ? account.port : typedPort;
    c.security = typedSecurity;
    c.login = account.user;
    c.source = ServerSource::Typed;
    c.provider = account.bracketed ? nullptr : providerForServer(account.host);
    // Stays the typed domain even when an SRV record replaces the host, because the notes name the
    // domain whose records were read.
    c.domain = account.host;
    return c;
}

} // namespace

QStringList serviceNames(const QString& domain) {
    return {QStringLiteral("_pop3s._tcp.") + domain, QStringLiteral("_pop3._tcp.") + domain};
}

bool namesItsServer(const Account& account) {
    return account.bracketed || account.port != 0 || account.user.contains(u'@');
}

// False for an account that names its server, a numeric or local host, and a domain in the
// provider table: for these the SRV answers could change nothing.
bool needsServiceLookup(const Account& account) {
    if (account.bracketed || account.port != 0 || account.user.contains(u'@') || !hasLetterAZ(account.host) ||
        localName(account.host))
        return false;
    return !providerForDomain(account.host);
}

ServerChoice chooseServer(const Account& account, qint32 typedPort, SecurityMode typedSecurity,
                          const ServiceAnswers* answers) {
    // An account that names its server skips the table even if its host is a listed domain. On a
    // table hit the typed port and security are ignored, and the host may be empty for a provider
    // without POP3.
    if (const ProviderRow* row = namesItsServer(account) ? nullptr : providerForDomain(account.host)) {
        ServerChoice c;
        c.host = QString::fromLatin1(row->host);
        c.port = row->port;
        c.security = row->security;
        c.login = row->login == LoginForm::LocalPart ? account.user : wholeAddress(account);
        c.source = ServerSource::Table;
        c.provider = row;
        c.domain = account.host;
        return c;
    }
    ServerChoice c = typed(account, typedPort, typedSecurity);
    // Asked again here, so that answers passed for an account that needs none have no effect.
    if (!answers || !needsServiceLookup(account))
        return c;
    // A usable _pop3s record beats every _pop3 record whatever their priorities, which are
    // compared only within one service.
    for (const bool implicitTls : {true, false}) {
        QList<SrvRecord> usable;
        QList<SrvRecord> elsewhere;
        for (const SrvRecord& record : implicitTls ? answers->pop3s : answers->pop3) {
            const QString target = withoutRootDot(record.target);
            if (target.isEmpty() || record.port <= 0 || record.port > 65535)
                continue; // "." : not offered under this name
            SrvRecord r = record;
            r.target = target;
            (withinDomain(target, account.host) ? usable : elsewhere) << r;
        }
        // Only a target inside the account's domain may replace the host; one elsewhere is merely
        // kept for the notes.
        if (const std::optional<SrvRecord> chosen = best(usable)) {
            c.host = chosen->target;
            c.port = chosen->port;
            // "_pop3s" is TLS from the first byte; "_pop3" leaves STLS to the Security setting.
            c.security = implicitTls ? SecurityMode::Tls : typedSecurity;
            c.login = wholeAddress(account);
            c.source = ServerSource::Srv;
            c.provider = providerForServer(c.host);
            // The _pop3s pass may have noted a target outside the domain before the _pop3 pass
            // found a usable one. With a server chosen, that note would mislead.
            c.unusedTarget.clear();
            c.unusedPort = 0;
            return c;
        }
        // The first pass to find an outside target keeps it, so one from _pop3s is not overwritten
        // by one from _pop3. The host stays as typed.
        if (const std::optional<SrvRecord> shown = best(elsewhere); shown && c.unusedTarget.isEmpty()) {
            c.unusedTarget = shown->target;
            c.unusedPort = shown->port;
        }
    }
    return c;
}

QString securityLabel(SecurityMode mode, qint32 port) {
    switch (mode) {
    case SecurityMode::Tls:
        return QStringLiteral("TLS");
    case SecurityMode::StartTls:
        return QStringLiteral("STLS");
    case SecurityMode::None:
        return QStringLiteral("plain text");
    case SecurityMode::Auto:
        break;
    }
    // Only Auto gets here, and the port decides: 995 reads "TLS", 110 "STLS when offered". An
    // explicit mode is named whatever the port.
    return port == 995 ? QStringLiteral("TLS") : QStringLiteral("STLS when offered");
}

QString signInLabel(const ServerChoice& choice) {
    const ProviderRow* row = choice.provider;
    if (!row)
        return QStringLiteral("password");
    if (row->oauth2 && row->appPassword)
        return QStringLiteral("app password or OAuth2");
    if (row->oauth2)
        return QStringLiteral("OAuth2");
    if (row->appPassword)
        return QStringLiteral("app password");
    return QStringLiteral("password");
}

QString serverLine(const ServerChoice& choice) {
    QString source;
    switch (choice.source) {
    case ServerSource::Table:
        // Relies on chooseServer() setting the provider whenever the source is Table.
        source = QStringLiteral("from the built-in table (%1)").arg(QLatin1String(choice.provider->name));
        break;
    case ServerSource::Srv:
        source = QStringLiteral("from the SRV records of %1").arg(choice.domain);
        break;
    case ServerSource::Typed:
        source = QStringLiteral("as typed");
        break;
    }
    // The brackets go back on so that the colons of an IPv6 address stay apart from the one before
    // the port.
    const QString host = choice.bracketed ? u'[' + choice.host + u']' : choice.host;
    // POP3 is what the program speaks unless told: only IMAP is named.
    const QString over = choice.protocol == MailProtocol::Imap ? QStringLiteral(" over IMAP") : QString();
    // One arg() call fills all seven places in a single pass, so a percent sign and digit inside a
    // login or host is not taken for a placeholder.
    return QStringLiteral("%1:%2%3, %4, login %5, %6, %7")
        .arg(host, intToStr(choice.port), over, securityLabel(choice.security, choice.port), choice.login,
             signInLabel(choice), source);
}

namespace {

// Needs a provider that takes an app password or OAuth2; both callers check this first. OAuth2
// alone has its own wording, as "an OAuth2" would lack its noun.
QString signInNote(const ServerChoice& choice) {
    const ProviderRow* row = choice.provider;
    return QStringLiteral("%1 takes %2, not the account's password.")
        .arg(QLatin1String(row->name), row->oauth2 && !row->appPassword
                                           ? QStringLiteral("an OAuth2 sign-in")
                                           : signInLabel(choice).prepend(u"an "));
}

} // namespace

QStringList serverNotes(const ServerChoice& choice) {
    QStringList notes;
    const ProviderRow* row = choice.provider;
    if (row && choice.protocol == MailProtocol::Imap) {
        // What the provider's POP3 does is beside the point over IMAP, but why IMAP is used is not.
        const QString name = QString::fromLatin1(row->name);
        if (!*row->host)
            notes << QStringLiteral("%1 offers no POP3: its mailbox is cleaned over IMAP.").arg(name);
        else if (row->deletion == DeletionHabit::UnlessDownloaded)
            notes << QStringLiteral("%1 ignores a POP3 deletion of a message that was not downloaded: its "
                                    "mailbox is cleaned over IMAP.")
                         .arg(name);
        if (row->appPassword || row->oauth2)
            notes << signInNote(choice);
        return notes;
    }
    if (row) {
        const QString name = QString::fromLatin1(row->name);
        // An empty host in the row marks a provider without POP3. This note is returned alone,
        // since the others describe a POP3 session that cannot take place.
        if (!*row->host)
            return {(*row->imapHost
                         ? QStringLiteral("%1 offers no POP3: Protocol auto or imap cleans it over IMAP.")
                         : QStringLiteral("%1 offers no POP3."))
                        .arg(name)};
        if (row->popSwitchedOff)
            notes << QStringLiteral("POP must first be switched on in the web settings of %1.").arg(name);
        if (row->appPassword || row->oauth2)
            notes << signInNote(choice);
        if (row->deletion == DeletionHabit::UnlessDownloaded)
            notes
                << QStringLiteral("%1 ignores the deletion of a message that was not downloaded.").arg(name);
        if (*row->webSetting)
            notes << QStringLiteral("Its web setting \"%1\" decides what becomes of deleted messages.")
                         .arg(QLatin1String(row->webSetting));
        if (row->sessionCap > 0)
            notes << QStringLiteral("%1 shows at most %2 messages a session.")
                         .arg(name, intToStr(row->sessionCap));
        // The delay is in seconds and the division drops the remainder: 900 gives 15 minutes, 90
        // gives 1.
        if (row->loginDelay > 0)
            notes << QStringLiteral("%1 allows one check every %2 minutes.")
                         .arg(name, intToStr(row->loginDelay / 60));
    }
    if (!choice.unusedTarget.isEmpty())
        notes << QStringLiteral(
                     "The SRV records of %1 name %2:%3, outside %1: not used. To use it, type it as "
                     "the server: user@%1@%2:%3.")
                     .arg(choice.domain, choice.unusedTarget, intToStr(choice.unusedPort));
    return notes;
}

QString keepsMessagesNote(const ServerChoice& choice, bool download) {
    const ProviderRow* row = choice.provider;
    if (!row || choice.protocol == MailProtocol::Imap)
        return {}; // the deletion habits are those of the provider's POP3
    const QString name = QString::fromLatin1(row->name);
    // With the download on, such a provider falls through to the weaker wording below, because its
    // habit is still not to honour deletions outright.
    if (row->deletion == DeletionHabit::UnlessDownloaded && !download)
        return QStringLiteral("%1 keeps messages that are not downloaded").arg(name);
    if (row->deletion != DeletionHabit::Honours)
        return QStringLiteral("%1 may keep the messages, as its web setting says").arg(name);
    return {};
}

QString serverAnnouncement(const ServerChoice& choice, bool download) {
    if (choice.source == ServerSource::Typed && !choice.provider && choice.unusedTarget.isEmpty())
        return {};
    // The provider is set here: a typed choice without one and without an unused target has
    // already returned, and SRV targets are never empty.
    if (choice.host.isEmpty() && choice.protocol == MailProtocol::Pop3)
        return QStringLiteral("%1 offers no POP3").arg(QLatin1String(choice.provider->name));
    QString said = serverLine(choice);
    if (const QString keeps = keepsMessagesNote(choice, download); !keeps.isEmpty())
        said += QStringLiteral("; ") + keeps;
    if (!choice.unusedTarget.isEmpty())
        said += QStringLiteral("; not the SRV records' %1:%2, outside %3")
                    .arg(choice.unusedTarget, intToStr(choice.unusedPort), choice.domain);
    return said;
}

QStringList keptMessagesLines(const ServerChoice* choice, bool download, const QString& downloadSwitch) {
    QStringList lines;
    if (!download)
        lines << QStringLiteral("%1: some servers remove only the messages that were downloaded.")
                     .arg(downloadSwitch);
    // A null choice or one over IMAP yields no row, and so no line about the web setting.
    if (const ProviderRow* row =
            choice && choice->protocol == MailProtocol::Pop3 ? choice->provider : nullptr;
        row && *row->webSetting)
        lines << QStringLiteral("At %1, the web setting \"%2\" must also allow the deletion.")
                     .arg(QLatin1String(row->name), QLatin1String(row->webSetting));
    return lines;
}

QString mayHaveKeptLine(const ServerChoice* choice, bool download) {
    const QString keeps = choice ? keepsMessagesNote(*choice, download) : QString();
    if (keeps.isEmpty())
        return {};
    return QStringLiteral("No check followed, and %1: the messages may still be there.").arg(keeps);
}

QString passwordRefusedLine(const ServerChoice* choice, const QString& providersHelp) {
    const ProviderRow* row = choice ? choice->provider : nullptr;
    if (!row || !(row->appPassword || row->oauth2))
        return {};
    const QString takes = row->appPassword && row->oauth2
                              ? QStringLiteral("an app password or an OAuth2 sign-in")
                          : row->oauth2 ? QStringLiteral("an OAuth2 sign-in")
                                        : QStringLiteral("an app password");
    return QStringLiteral("%1 takes %2, not the account's password: see %3.")
        .arg(QLatin1String(row->name), takes, providersHelp);
}

} // namespace plsr
