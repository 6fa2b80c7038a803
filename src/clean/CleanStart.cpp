#include "clean/CleanStart.h"

#include "clean/AccountSplit.h"
#include "clean/CommandLine.h"
#include "clean/ProtocolRule.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

bool hasLetterAZ(const QString& text) {
    for (const QChar ch : text)
        if (ch >= u'a' && ch <= u'z')
            return true;
    return false;
}

} // namespace

void CleanStart::onCleanClicked(const CleanRequest& request) {
    CleanWindow& window = run_.window;
    run_.request = request;
    const AccountScheme scheme = splitAccountScheme(trimmed(request.account));
    if (scheme.implicitTls && run_.request.security == SecurityMode::Auto)
        run_.request.security = SecurityMode::Tls;
    const QString account = trimmed(scheme.account);
    const QString password = trimmed(request.credential ? request.credential() : QString());
    if (account.isEmpty() || password.isEmpty())
        return run_.end(run_.outcome(CleanEnd::Rejected), &box::AccountOrPasswordMissing);
    const Account parts = splitAccount(account);
    if (parts.error)
        return run_.end(run_.outcome(CleanEnd::Rejected), parts.error);
    if (breaksCommandLine(password))
        return run_.end(run_.outcome(CleanEnd::Rejected),
                        request.credentialKind == CredentialKind::AccessToken ? &box::InvalidToken
                                                                              : &box::InvalidPassword);

    window.setCleanEnabled(false);
    run_.begin();
    CleanState& st = run_.state;
    st.POPUser = parts.user;
    st.POPHost = parts.host;
    st.CleanProtocol = scheme.protocol.value_or(protocolFor(request.protocol, st.POPHost));
    const bool imap = st.CleanProtocol == MailProtocol::Imap;
    st.CleanPort = parts.port != 0 ? parts.port
                   : imap          ? imapPortFor(request.port, run_.request.security == SecurityMode::Tls)
                                   : request.port;

    CleanConnection& connection = run_.connection;
    if (!parts.bracketed && hasLetterAZ(st.POPHost))
        connection.setHost(st.POPHost);
    else
        connection.setAddress(st.POPHost);
    connection.setPort(st.CleanPort);

    if (connection.connected() && imap)
        connection.closeConnection(); // IMAP has no RSET: a new connection, a new greeting
    if (connection.connected()) {
        // The server's answer to RSET is taken as the greeting of a new dialogue.
        (void)run_.send(QByteArrayLiteral("RSET\r\n"));
        return;
    }
    window.showStatus(QStringLiteral("Finding ") + st.POPHost);
    connection.open();
}

void CleanStart::onLookup() {
    run_.window.showStatus(QStringLiteral("Finding ") + run_.state.POPHost);
}

void CleanStart::onConnecting() {
    run_.window.showStatus(QStringLiteral("Connecting to ") + run_.state.POPHost);
}

void CleanStart::onConnected() {
    // The status line names the protocol where it is not the mailbox's usual POP3.
    run_.window.showStatus(
        QStringLiteral("Connected to ") + run_.connection.remoteAddress() +
        (run_.state.CleanProtocol == MailProtocol::Imap ? QStringLiteral(" over IMAP") : QString()));
    run_.awaitGreeting();
}

} // namespace plsr
