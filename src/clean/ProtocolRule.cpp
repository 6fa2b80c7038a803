#include "clean/ProtocolRule.h"

#include "clean/ChooseServer.h"
#include "clean/ProviderTable.h"
#include "platform/core/TextRules.h"

namespace plsr {

MailProtocol protocolFor(ProtocolChoice choice, const Account& account) {
    switch (choice) {
    case ProtocolChoice::Imap:
        return MailProtocol::Imap;
    case ProtocolChoice::Pop3:
        return MailProtocol::Pop3;
    case ProtocolChoice::Auto:
        break;
    }
    if (account.bracketed)
        return MailProtocol::Pop3;
    if (const ProviderRow* row = namesItsServer(account) ? nullptr : providerForDomain(account.host))
        return autoSpeaksImap(*row) ? MailProtocol::Imap : MailProtocol::Pop3;
    // A provider's IMAP server typed as the host is IMAP, unless the same host also serves the
    // provider's POP3 (outlook.office365.com), where POP3 stays the usual choice.
    if (const ProviderRow* row = providerForImapServer(account.host))
        return autoSpeaksImap(*row) || !providerForServer(account.host) ? MailProtocol::Imap
                                                                        : MailProtocol::Pop3;
    return MailProtocol::Pop3;
}

AccountTarget accountTarget(const QString& typed, ProtocolChoice choice, SecurityMode security) {
    const AccountScheme scheme = splitAccountScheme(trimmed(typed));
    AccountTarget t;
    t.account = trimmed(scheme.account);
    if (!t.account.isEmpty())
        t.parts = splitAccount(t.account);
    t.protocol = scheme.protocol.value_or(
        t.parts.error || t.account.isEmpty() ? MailProtocol::Pop3 : protocolFor(choice, t.parts));
    t.security = scheme.implicitTls && security == SecurityMode::Auto ? SecurityMode::Tls : security;
    return t;
}

ServerChoice serverBeforeLookup(const AccountTarget& target, qint32 pop3Port) {
    return target.protocol == MailProtocol::Imap ? chooseImapServer(target.parts, pop3Port, target.security)
                                                 : chooseServer(target.parts, pop3Port, target.security);
}

ServerChoice chooseImapServer(const Account& account, qint32 pop3Port, SecurityMode security) {
    ServerChoice c;
    c.protocol = MailProtocol::Imap;
    c.domain = account.host;
    const ProviderRow* row = namesItsServer(account) ? nullptr : providerForDomain(account.host);
    if (row && *row->imapHost) {
        c.host = QString::fromLatin1(row->imapHost);
        c.port = row->imapPort;
        c.security = SecurityMode::Tls;
        c.login = row->login == LoginForm::LocalPart ? account.user : account.user + u'@' + account.host;
        c.source = ServerSource::Table;
        c.provider = row;
        return c;
    }
    c.host = account.host;
    c.bracketed = account.bracketed;
    c.port = account.port != 0 ? account.port : imapPortFor(pop3Port, security == SecurityMode::Tls);
    c.security = security;
    c.login = account.user;
    c.provider = account.bracketed ? nullptr : providerForImapServer(account.host);
    // A provider's IMAP server typed without a port is reached as the provider says.
    if (c.provider && account.port == 0) {
        c.port = c.provider->imapPort;
        if (security == SecurityMode::Auto)
            c.security = SecurityMode::Tls;
    }
    return c;
}

} // namespace plsr
