/*
 * Runs the token login as a chain of steps kept in run_.state.Step. begin() either uses a
 * capability list already read or asks for one with CAPA; both ways meet in mechanismsKnown(),
 * which picks the mechanism, builds the response and sends AUTH. From then on onReply() hands each
 * server line to the handler of the current step, which sends the next line, calls loggedIn_ or
 * ends the clean through run_.end().
 */
#include "clean/SaslTokenLogin.h"

#include "clean/CommandLine.h"
#include "clean/SaslResponse.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

// The server's "+" that asks for more: bare, or with a challenge after one space.
bool isContinuation(QStringView reply) {
    // The line end has to go before the comparison: "+\r\n" becomes "+" and counts as a request
    // for more, while "+OK" matches neither form.
    while (reply.endsWith(u'\n') || reply.endsWith(u'\r'))
        reply.chop(1);
    return reply == u"+" || reply.startsWith(u"+ ");
}

// Both success and a challenge begin with "+", so the first character alone cannot tell them
// apart: "+OK" is positive, "+ abc" is not.
bool isPositive(const QString& reply) {
    return reply.startsWith(u'+') && !isContinuation(reply);
}

} // namespace

// The server's order plays no part: a list of OAUTHBEARER, XOAUTH2 still gives XOAuth2. The match
// is case-sensitive, so the names must arrive in upper case.
std::optional<SaslMechanism> chooseSaslMechanism(const QStringList& listed) {
    if (listed.contains(QLatin1String("XOAUTH2")))
        return SaslMechanism::XOAuth2;
    if (listed.contains(QLatin1String("OAUTHBEARER")))
        return SaslMechanism::OAuthBearer;
    return std::nullopt;
}

QString saslMechanismName(SaslMechanism mechanism) {
    return mechanism == SaslMechanism::XOAuth2 ? QStringLiteral("XOAUTH2") : QStringLiteral("OAUTHBEARER");
}

void SaslTokenLogin::begin() {
    // A list read before STLS may change once the connection is secured (some servers offer
    // these mechanisms only over TLS): only one that no STLS followed speaks for this connection.
    const std::optional<Capabilities>& listed = run_.tally.capabilities.beforeLogin;
    if (listed && !listed->stls)
        return mechanismsKnown(listed->saslMechanisms);
    run_.state.Step = AwaitSaslCapaReply;
    run_.window.showStatus(QStringLiteral("CAPA"));
    (void)run_.send(QByteArrayLiteral("CAPA\r\n"));
}

void SaslTokenLogin::onReply(const QString& reply) {
    switch (run_.state.Step) {
    case AwaitSaslCapaReply:
        return capaReply(reply);
    case AwaitAuthContinuation:
        return continuation(reply);
    case AwaitAuthReply:
        return authReply(reply);
    case AwaitAuthRefusal:
        return refusalReply(reply);
    default: // AwaitAuthAbortReply: whatever follows "*", the sign-in failed
        return refused(reply);
    }
}

// Records the step together with the line it belongs to, because onReply() has nothing but Step to
// tell which line a reply answers.
void SaslTokenLogin::send(qint32 nextStep, const QByteArray& line) {
    run_.state.Step = nextStep;
    (void)run_.send(line + "\r\n");
}

void SaslTokenLogin::capaReply(const QString& reply) {
    run_.window.showStatus(lineText(reply));
    if (!reply.startsWith(u'+'))
        return mechanismsKnown({}); // CAPA refused: no mechanism is listed
    // The login goes on from the callback, once the listing is complete; the list is stored first,
    // replacing one read before STLS.
    list_.expect([this](const Capabilities& listed) {
        run_.tally.capabilities.beforeLogin = listed;
        mechanismsKnown(listed.saslMechanisms);
    });
}

void SaslTokenLogin::mechanismsKnown(const QStringList& listed) {
    const std::optional<SaslMechanism> mechanism = chooseSaslMechanism(listed);
    if (!mechanism)
        return run_.end(run_.outcome(CleanEnd::OAuth2NotOffered));
    mechanism_ = *mechanism;
    run_.tally.saslMechanism = saslMechanismName(mechanism_);
    // Read only now, and never shown.
    const QString token = trimmed(token_());
    // Checked before AUTH goes out, so a token that fails here ends the clean with no exchange
    // left open on the server.
    if (breaksCommandLine(token))
        return run_.end(run_.outcome(CleanEnd::Rejected), &box::InvalidToken);
    const QString& login = run_.state.POPUser;
    // Built now and held until the server's "+", so the token is not read a second time. Only
    // OAUTHBEARER carries the host and port.
    response_ = mechanism_ == SaslMechanism::XOAuth2
                    ? xoauth2Response(login, token)
                    : oauthBearerResponse(login, run_.state.POPHost, run_.state.CleanPort, token);
    const QString auth = QStringLiteral("AUTH ") + run_.tally.saslMechanism;
    run_.window.showStatus(auth);
    send(AwaitAuthContinuation, auth.toLatin1());
}

void SaslTokenLogin::continuation(const QString& reply) {
    // Taken out of the member before the reply is looked at, so response_ is empty on every path,
    // a refusal included.
    const QByteArray response = std::exchange(response_, QByteArray());
    if (reply.startsWith(u'-'))
        return refused(reply);
    // A "+OK" at this point is no request for the response, so it ends the clean here and the
    // response is not sent.
    if (!isContinuation(reply)) {
        CleanOutcome o = run_.outcome(CleanEnd::UnexpectedReply);
        o.serverReply = lineText(reply);
        return run_.end(o);
    }
    send(AwaitAuthReply, response);
}

void SaslTokenLogin::authReply(const QString& reply) {
    if (isPositive(reply))
        return loggedIn_(reply);
    if (!isContinuation(reply))
        return refused(reply);
    // The challenge says why the token failed; the refusal comes once it is answered.
    send(AwaitAuthRefusal, mechanism_ == SaslMechanism::XOAuth2 ? QByteArray(Xoauth2ChallengeAnswer)
                                                                : QByteArray(OAuthBearerChallengeAnswer));
}

void SaslTokenLogin::refusalReply(const QString& reply) {
    if (isPositive(reply))
        return loggedIn_(reply);
    // A second challenge gets "*", and the step that follows treats whatever comes back as a
    // refusal, so the exchange cannot go round in circles.
    if (isContinuation(reply))
        return send(AwaitAuthAbortReply, QByteArrayLiteral("*"));
    refused(reply);
}

// Only a reply beginning with "-" is passed to loginRefusal(); anything else, such as a "+" after
// the abort, is TokenRefused outright.
void SaslTokenLogin::refused(const QString& reply) {
    response_.clear();
    run_.end(run_.outcome(reply.startsWith(u'-') ? loginRefusal(reply, CleanEnd::TokenRefused)
                                                 : CleanEnd::TokenRefused));
}

} // namespace plsr
