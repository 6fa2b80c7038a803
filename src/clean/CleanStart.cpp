#include "clean/CleanStart.h"

#include "clean/AccountSplit.h"
#include "clean/ChooseServer.h"
#include "clean/CommandLine.h"
#include "clean/ProtocolRule.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

// Testing lower case is enough, since the host arrives lower-cased; digits and dots alone mean an
// address.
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
    const AccountTarget target = accountTarget(request.account, request.protocol, request.security);
    run_.request.security = target.security;
    const QString& account = target.account;
    const QString password = trimmed(request.credential ? request.credential() : QString());
    if (account.isEmpty() || password.isEmpty())
        return run_.end(run_.outcome(CleanEnd::Rejected), &box::AccountOrPasswordMissing);
    const Account& parts = target.parts;
    if (parts.error)
        return run_.end(run_.outcome(CleanEnd::Rejected), parts.error);
    if (breaksCommandLine(password))
        return run_.end(run_.outcome(CleanEnd::Rejected),
                        request.credentialKind == CredentialKind::AccessToken ? &box::InvalidToken
                                                                              : &box::InvalidPassword);

    // A server settled before (by the lookup, or by an earlier round) carries its protocol.
    const ServerChoice server = request.server ? *request.server : serverBeforeLookup(target, request.port);
    const MailProtocol protocol = server.protocol;
    const bool imap = protocol == MailProtocol::Imap;
    if (server.host.isEmpty()) {
        // A provider without POP3: no password is worth sending anywhere.
        CleanOutcome refused = run_.outcome(CleanEnd::Rejected);
        refused.boxText = box::NoPop3.toString().arg(QLatin1String(server.provider->name));
        return run_.end(refused, &box::NoPop3);
    }

    window.setCleanEnabled(false);
    run_.begin();
    CleanState& st = run_.state;
    st.POPUser = server.login;
    st.POPHost = server.host;
    st.CleanPort = server.port;
    st.CleanProtocol = protocol;
    run_.request.security = server.security;
    run_.request.server = server;

    CleanConnection& connection = run_.connection;
    if (!server.bracketed && hasLetterAZ(st.POPHost))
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
    // A server chosen for the account, or one whose provider is known, is named before it is
    // reached; a host as typed and nothing known of it needs no word.
    if (const QString said = serverAnnouncement(server, request.download); !said.isEmpty())
        window.showStatus(said);
    window.showStatus(QStringLiteral("Finding ") + st.POPHost);
    // The authorities are read while the name is looked up and the connection made.
    if (run_.request.security != SecurityMode::None)
        connection.prepareTls(run_.request.caFile);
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
