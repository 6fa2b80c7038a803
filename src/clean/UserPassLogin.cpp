#include "clean/UserPassLogin.h"

#include "clean/CommandLine.h"
#include "platform/core/TextRules.h"

namespace plsr {

std::optional<QByteArray> UserPassLogin::commandsAhead() {
    const QString password = trimmed(password_());
    if (breaksCommandLine(password)) {
        run_.end(run_.outcome(CleanEnd::Rejected), &box::InvalidPassword);
        return std::nullopt;
    }
    ahead_ = true;
    return commandLine(QStringLiteral("USER ") + run_.state.POPUser) +
           commandLine(QStringLiteral("PASS ") + password);
}

void UserPassLogin::begin() {
    const QString user = QStringLiteral("USER ") + run_.state.POPUser;
    send(AwaitUserReply, user, user);
}

void UserPassLogin::onReply(const QString& reply) {
    if (run_.state.Step == AwaitUserReply)
        userReply(reply);
    else
        passReply(reply);
}

void UserPassLogin::send(qint32 nextStep, const QString& shown, const QString& sent) {
    run_.state.Step = nextStep;
    run_.window.showStatus(shown);
    if (!ahead_)
        (void)run_.send(commandLine(sent));
}

void UserPassLogin::userReply(const QString& reply) {
    // A server that refuses the user (plain-text login not allowed here, no such user) never
    // hears the password.
    if (reply.startsWith(u'-'))
        return run_.end(run_.outcome(loginRefusal(reply, CleanEnd::UserRefused)));
    if (ahead_) {
        run_.window.showStatus(lineText(reply));
        return send(AwaitPassReply, QStringLiteral("PASS *****"), QString());
    }
    // Never shown; read only now, it may have changed since the click.
    const QString password = trimmed(password_());
    if (breaksCommandLine(password))
        return run_.end(run_.outcome(CleanEnd::Rejected), &box::InvalidPassword);
    run_.window.showStatus(lineText(reply));
    send(AwaitPassReply, QStringLiteral("PASS *****"), QStringLiteral("PASS ") + password);
}

void UserPassLogin::passReply(const QString& reply) {
    if (reply.startsWith(u'-'))
        return run_.end(run_.outcome(loginRefusal(reply, CleanEnd::PasswordRefused)));
    run_.window.passwordAccepted();
    loggedIn_(reply);
}

} // namespace plsr
