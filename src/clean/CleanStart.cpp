#include "clean/CleanStart.h"

#include "clean/CommandLine.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

bool hasLetterAZ(const QString& text) {
    for (const QChar ch : text)
        if (ch >= u'a' && ch <= u'z')
            return true;
    return false;
}

// The box that refuses the account and password, or none when they can be used.
const BoxText* refusal(const QString& account, const QString& password) {
    if (account.isEmpty() || password.isEmpty())
        return &box::AccountOrPasswordMissing;
    // Only the first "@" matters: "a@b@c" is user "a" at host "b@c".
    const qsizetype at = account.indexOf(u'@');
    if (at < 0)
        return &box::NoAtSign;
    if (at == 0 || at == account.size() - 1 || breaksCommandLine(account))
        return &box::InvalidAccount;
    if (breaksCommandLine(password))
        return &box::InvalidPassword;
    return nullptr;
}

} // namespace

void CleanStart::onCleanClicked() {
    CleanWindow& window = run_.window;
    const QString account = trimmed(window.accountText());
    const QString password = trimmed(window.passwordText());
    if (const BoxText* refused = refusal(account, password))
        return run_.end(run_.outcome(CleanEnd::Rejected), refused);
    const qsizetype at = account.indexOf(u'@');

    window.setCleanEnabled(false);
    run_.begin();
    CleanState& st = run_.state;
    st.POPUser = account.left(at);
    st.POPHost = lowerAZ(account.mid(at + 1));

    CleanConnection& connection = run_.connection;
    if (hasLetterAZ(st.POPHost))
        connection.setHost(st.POPHost);
    else
        connection.setAddress(st.POPHost);
    connection.setPort(st.POPPort);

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
    run_.window.showStatus(QStringLiteral("Connected to ") + run_.connection.remoteAddress());
    run_.awaitGreeting();
}

} // namespace plsr
