#pragma once
// One way of logging in: a short dialogue of its own between HELO's reply and the commands that
// need a logged-in user. While one of its steps is awaited the dialogue hands it every reply; it
// ends the clean itself when the server refuses, and hands the server's last reply to
// `loggedIn` once it accepts. USER and PASS are one such method (UserPassLogin.h); a SASL
// mechanism is another file beside it, picked in LoginChoice.cpp.

#include "clean/CleanOutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace plsr {

class LoginMethod {
public:
    using LoggedIn = std::function<void(const QString& lastReply)>;

    LoginMethod() = default;
    virtual ~LoginMethod() = default;
    LoginMethod(const LoginMethod&) = delete;
    LoginMethod& operator=(const LoginMethod&) = delete;

    // For a server that takes the login pipelined: every command of the method at once, to go out
    // before the first reply; from then on begin() and onReply() only show what went out. None
    // where the method must hear a reply before its next command, or where it ended the clean
    // instead.
    virtual std::optional<QByteArray> commandsAhead() { return std::nullopt; }
    // HELO's reply has been shown: the first command goes out.
    virtual void begin() = 0;
    // Whether CleanState::Step `step` is one of this method's.
    virtual bool awaits(qint32 step) const = 0;
    // The reply to the method's latest command.
    virtual void onReply(const QString& reply) = 0;
};

// A refused login: the account is wrong (`otherwise`), unless the server says it is busy or in
// trouble, which no retyping mends.
CleanEnd loginRefusal(QStringView reply, CleanEnd otherwise);

} // namespace plsr
