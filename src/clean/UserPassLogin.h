#pragma once
// The login by USER and PASS (RFC 1939): the user, then the password, each shown in the status
// line as it goes out, the password as "PASS *****". Pipelined, both go out at once and the texts
// are shown as their replies come, in the same order.

#include "clean/CleanRun.h"
#include "clean/LoginMethod.h"

#include <functional>
#include <utility>

namespace plsr {

class UserPassLogin : public LoginMethod {
public:
    // `password` is read only when PASS goes out: the field may change after the click.
    UserPassLogin(CleanRun& run, std::function<QString()> password, LoggedIn loggedIn)
        : run_(run), password_(std::move(password)), loggedIn_(std::move(loggedIn)) {}

    std::optional<QByteArray> commandsAhead() override;
    void begin() override;
    bool awaits(qint32 step) const override { return step == AwaitUserReply || step == AwaitPassReply; }
    void onReply(const QString& reply) override;

private:
    void userReply(const QString& reply);
    void passReply(const QString& reply);
    void send(qint32 nextStep, const QString& shown, const QString& sent);

    CleanRun& run_;
    std::function<QString()> password_;
    LoggedIn loggedIn_;
    bool ahead_ = false; // USER and PASS went out together, before any reply
};

} // namespace plsr
