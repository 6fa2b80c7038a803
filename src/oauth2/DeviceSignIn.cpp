#include "oauth2/DeviceSignIn.h"

#include "oauth2/FormPost.h"
#include "oauth2/TokenReply.h"

#include <QDateTime>
#include <QJsonValue>
#include <algorithm>

namespace plsr {

namespace {

SignInResult notCompleted(const QString& reason) {
    return {false, TokenSet{}, reason};
}

// Accepts a number or a string holding one: 900 and "900" both give 900. A missing or unreadable
// value gives 0, which the callers take as not stated.
qint64 seconds(const QJsonValue& value) {
    return value.isString() ? value.toString().toLongLong() : value.toInteger();
}

// RFC 8628 asks for 5 s when the provider names none; an interval past a minute would leave the
// user waiting long after finishing, and one in the billions would overflow the timer.
constexpr qint64 kDefaultIntervalS = 5;
constexpr qint64 kMinIntervalS = 1;
constexpr qint64 kMaxIntervalS = 60;

std::chrono::seconds pollInterval(qint64 seconds) {
    return std::chrono::seconds(seconds > 0 ? std::clamp(seconds, kMinIntervalS, kMaxIntervalS)
                                            : kDefaultIntervalS);
}

} // namespace

DeviceSignIn::DeviceSignIn(OAuth2Provider provider, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), provider_(std::move(provider)), network_(network) {
    pollTimer_.setSingleShot(true);
    deadlineTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &DeviceSignIn::poll);
    connect(&deadlineTimer_, &QTimer::timeout, this, [this] { finish(notCompleted({})); });
}

// Drops a sign-in still running without calling its callback. Neither timer runs until the server
// has given its codes.
void DeviceSignIn::start(std::function<void(const SignInResult&)> done) {
    cancel();
    done_ = std::move(done);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), provider_.clientId);
    form.addQueryItem(QStringLiteral("scope"), provider_.scope);
    request_ = new QObject(this);
    postForm(network_, provider_.deviceUrl, form, request_,
             [this](const FormReply& reply) { codeGiven(reply); });
}

void DeviceSignIn::codeGiven(const FormReply& reply) {
    // The same error object as the token endpoint's, when refused.
    if (reply.json.contains(QLatin1String("error")) || !reply.failure.isEmpty())
        return finish(notCompleted(tokenReplyFrom(reply, QDateTime::currentDateTimeUtc()).reason()));
    const QJsonObject& json = reply.json;
    deviceCode_ = json.value(QLatin1String("device_code")).toString();
    const QString userCode = json.value(QLatin1String("user_code")).toString();
    // Google names it verification_url, RFC 8628 verification_uri.
    QString address = json.value(QLatin1String("verification_uri")).toString();
    if (address.isEmpty())
        address = json.value(QLatin1String("verification_url")).toString();
    if (deviceCode_.isEmpty() || userCode.isEmpty() || address.isEmpty())
        return finish(notCompleted(
            QStringLiteral("The answer of %1 held no device code.").arg(provider_.deviceUrl.host())));
    interval_ = pollInterval(seconds(json.value(QLatin1String("interval"))));
    const qint64 expires = seconds(json.value(QLatin1String("expires_in")));
    deadlineTimer_.start(expires > 0 && expires < deadline.count() ? std::chrono::seconds(expires)
                                                                   : deadline);
    pollTimer_.start(interval_);
    if (showCode)
        showCode(address, userCode);
}

void DeviceSignIn::poll() {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"),
                      QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
    form.addQueryItem(QStringLiteral("device_code"), deviceCode_);
    form.addQueryItem(QStringLiteral("client_id"), provider_.clientId);
    if (!provider_.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), provider_.clientSecret);
    delete request_;
    request_ = new QObject(this);
    postForm(network_, provider_.tokenUrl, form, request_, [this](const FormReply& reply) {
        const TokenReply answer = tokenReplyFrom(reply, QDateTime::currentDateTimeUtc());
        if (answer.ok())
            return finish({true, answer.tokens, QString()});
        if (answer.error == QLatin1String("authorization_pending") ||
            answer.error == QLatin1String("slow_down")) {
            if (answer.error == QLatin1String("slow_down"))
                interval_ = pollInterval(interval_.count() + 5);
            pollTimer_.start(interval_);
            return;
        }
        finish(notCompleted(answer.reason()));
    });
}

void DeviceSignIn::finish(const SignInResult& result) {
    // Moved out first because cancel() empties done_; calling it last lets the callback start a
    // new sign-in on a cleared object.
    auto done = std::exchange(done_, nullptr);
    cancel();
    if (done)
        done(result);
}

// Harmless when nothing runs; the exchange leaves request_ null, so a repeated call does not
// delete twice.
void DeviceSignIn::cancel() {
    done_ = nullptr;
    pollTimer_.stop();
    deadlineTimer_.stop();
    deviceCode_.clear();
    delete std::exchange(request_, nullptr);
}

} // namespace plsr
