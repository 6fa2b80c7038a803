#pragma once
// The login with an OAuth2 access token: SASL AUTH (RFC 5034) with XOAUTH2 where the server lists
// it, else OAUTHBEARER (RFC 7628). Always in two steps, "AUTH <mechanism>", the server's "+", then
// the response on a line of its own: some servers refuse a response on the AUTH line, and a
// token is far longer than the 255 octets that line may carry. The status line names the
// mechanism; the token and its response are never shown.
//
// A server that refuses the token first sends a challenge (base64 JSON saying why), which is
// answered as the mechanism asks so that the "-ERR" can follow; a challenge after that one is
// cut short with "*". Either way the clean ends as TokenRefused, which the session may answer
// with one renewal of the token (CleanSession.h).

#include "clean/CapabilityList.h"
#include "clean/CleanRun.h"
#include "clean/LoginMethod.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace plsr {

enum class SaslMechanism { XOAuth2, OAuthBearer };

// The mechanism to take from the server's list (upper-cased names); none when it offers neither.
std::optional<SaslMechanism> chooseSaslMechanism(const QStringList& listed);
QString saslMechanismName(SaslMechanism mechanism);

class SaslTokenLogin : public LoginMethod {
public:
    // `list` reads CAPA's answer when no list of this connection named the mechanisms. `token` is
    // read once, just before AUTH goes out.
    SaslTokenLogin(CleanRun& run, CapabilityList& list, std::function<QString()> token, LoggedIn loggedIn)
        : run_(run), list_(list), token_(std::move(token)), loggedIn_(std::move(loggedIn)) {}

    void begin() override;
    bool awaits(qint32 step) const override {
        return step >= AwaitSaslCapaReply && step <= AwaitAuthAbortReply;
    }
    void onReply(const QString& reply) override;

private:
    void capaReply(const QString& reply);
    void mechanismsKnown(const QStringList& listed);
    void continuation(const QString& reply);
    void authReply(const QString& reply);
    void refusalReply(const QString& reply);
    void refused(const QString& reply);
    void send(qint32 nextStep, const QByteArray& line);

    CleanRun& run_;
    CapabilityList& list_;
    std::function<QString()> token_;
    LoggedIn loggedIn_;
    SaslMechanism mechanism_ = SaslMechanism::XOAuth2;
    // The response, from AUTH until the "+" that asks for it.
    QByteArray response_;
};

} // namespace plsr
