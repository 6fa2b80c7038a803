#include "oauth2/BrowserSignIn.h"

#include "oauth2/FormPost.h"

#include <QDateTime>

namespace plsr {

namespace {

SignInResult notCompleted(const QString& reason) {
    return {false, TokenSet{}, reason};
}

// A value of the redirect's query as the provider meant it: the query is a form's encoding, where
// "+" stands for a space ("The+user+denied+the+request") and "%2B" for a plus.
QString formValue(const QUrlQuery& query, const char* name) {
    QByteArray encoded = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyEncoded).toLatin1();
    encoded.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

} // namespace

BrowserSignIn::BrowserSignIn(OAuth2Provider provider, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), provider_(std::move(provider)), network_(network) {
    timer_.setSingleShot(true);
    // An empty reason marks the deadline, where no server or browser gave one.
    connect(&timer_, &QTimer::timeout, this, [this] { finish(notCompleted({})); });
    connect(&listener_, &LoopbackListener::redirected, this, &BrowserSignIn::redirected);
}

void BrowserSignIn::start(std::function<void(const SignInResult&)> done) {
    // A sign-in still running is dropped, and its callback is never called.
    cancel();
    done_ = std::move(done);
    if (!listener_.listen()) {
        // Put off to the event loop, so that done never runs inside start(), before the caller has
        // finished setting up.
        QTimer::singleShot(0, this, [this] {
            finish(notCompleted(QStringLiteral("No port on 127.0.0.1 for the browser to come back to.")));
        });
        return;
    }
    pkce_ = newPkce();
    state_ = QString::fromLatin1(randomUrlSafe(16));
    listener_.expectState(state_);
    // Kept: the listener forgets its port once the browser is back.
    redirectUri_ = listener_.redirectUri();
    QUrlQuery query;
    const auto add = [&query](const char* name, const QString& value) {
        // Encoded beforehand because QUrlQuery leaves characters such as '+' as they are, and a
        // server may read that one as a space. A scope of "a b" goes out as "a%20b".
        query.addQueryItem(QString::fromLatin1(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("response_type", QStringLiteral("code"));
    add("client_id", provider_.clientId);
    add("redirect_uri", redirectUri_);
    add("scope", provider_.scope);
    add("state", state_);
    add("code_challenge", QString::fromLatin1(pkce_.challenge));
    add("code_challenge_method", QStringLiteral("S256"));
    address_ = provider_.authorizeUrl;
    // Parameters already in the provider's address are kept and ours appended; they are read fully
    // encoded so that the encoding above survives the copy.
    QUrlQuery existing(address_);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded))
        existing.addQueryItem(name, value);
    address_.setQuery(existing);
    // Runs before the browser is opened and until finish() or cancel(), so it covers the code
    // exchange as well.
    timer_.start(deadline);
    if (!openBrowser || !openBrowser(address_))
        QTimer::singleShot(
            0, this, [this] { finish(notCompleted(QStringLiteral("The browser could not be opened."))); });
}

void BrowserSignIn::redirected(const QUrlQuery& query) {
    const auto value = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // A redirect without our state may come from any page the browser showed: it is refused,
    // whatever it carries.
    if (value("state") != state_)
        return finish(notCompleted(QStringLiteral("The answer to the sign-in did not match the request.")));
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString description = formValue(query, "error_description").simplified();
        return finish(notCompleted(description.isEmpty() ? formValue(query, "error") : description));
    }
    const QString code = value("code");
    if (code.isEmpty())
        return finish(notCompleted(QStringLiteral("The answer to the sign-in held no code.")));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri_);
    form.addQueryItem(QStringLiteral("client_id"), provider_.clientId);
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(pkce_.verifier));
    if (!provider_.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), provider_.clientSecret);
    exchange_ = new QObject(this);
    postForm(network_, provider_.tokenUrl, form, exchange_, [this](const FormReply& reply) {
        const TokenReply tokens = tokenReplyFrom(reply, QDateTime::currentDateTimeUtc());
        finish(tokens.ok() ? SignInResult{true, tokens.tokens, QString()} : notCompleted(tokens.reason()));
    });
}

void BrowserSignIn::finish(const SignInResult& result) {
    // Taken out before cancel() clears it, and called last: the callback may start another
    // sign-in. A second finish() finds no callback and reports nothing.
    auto done = std::exchange(done_, nullptr);
    cancel();
    if (done)
        done(result);
}

// May be called at any time, also twice or with nothing running; it does not report to the
// callback.
void BrowserSignIn::cancel() {
    done_ = nullptr;
    timer_.stop();
    listener_.close();
    delete std::exchange(exchange_, nullptr);
}

} // namespace plsr
