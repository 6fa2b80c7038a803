/*
 * Gets an access token for one user at one mail host, trying in turn the user's command, the token
 * still held, the stored refresh token and a sign-in by device code or browser. fetch() and
 * renew() cancel whatever is under way, store done_ and enter obtain(); outcomes leave through
 * finish(). turn_ marks the current request: cancel() and finish() raise it, and delayed callbacks
 * that carry an older number do nothing.
 */
#include "oauth2/TokenSource.h"

#include "clean/CleanRequest.h"
#include "oauth2/FormPost.h"
#include "platform/core/SecretStore.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace plsr {

namespace {

// A token that runs out during the login is as good as none.
constexpr qint64 kExpiryMarginSeconds = 60;

TokenOutcome notCompleted(const QString& reason) {
    return {TokenOutcome::Kind::NotCompleted, reason};
}

} // namespace

// The store is kept by reference and must outlive this object.
TokenSource::TokenSource(OAuth2Provider provider, QString user, SecretStore& store, QObject* parent)
    : QObject(parent), provider_(std::move(provider)), user_(std::move(user)), store_(store) {}

TokenSource::~TokenSource() {
    cancel();
}

QString TokenSource::storeKey(const QString& user, const QString& host, MailProtocol protocol) {
    // POP3's keeps the form it always had, so that tokens kept before IMAP came still serve.
    return (protocol == MailProtocol::Imap ? QStringLiteral("oauth2-refresh/imap/%1@%2")
                                           : QStringLiteral("oauth2-refresh/%1@%2"))
        .arg(user, host);
}

// cancel() clears done_, so it has to run before the new one is stored. The done of a request
// replaced this way is not called.
void TokenSource::fetch(std::function<void(const TokenOutcome&)> done) {
    cancel();
    done_ = std::move(done);
    obtain(true);
}

void TokenSource::renew(std::function<void(const TokenOutcome&)> done) {
    cancel();
    done_ = std::move(done);
    // Dropped whatever its expiry says, so that a token the server has refused is not offered
    // again.
    tokens_ = TokenSet{};
    obtain(false);
}

void TokenSource::obtain(bool mayUseHeld) {
    const quint64 turn = turn_;
    QPointer<TokenSource> self(this);
    // Every answer comes from the event loop, as the callers expect, even one known at once.
    const auto later = [this, self, turn](TokenOutcome outcome) {
        QTimer::singleShot(0, this, [this, self, turn, outcome] {
            if (self && turn == turn_)
                finish(outcome);
        });
    };
    // The command comes before the checks on client id and addresses, which it does not need. It
    // runs for every request; a held token is not looked at on this path.
    if (!provider_.tokenCommand.isEmpty()) {
        command_.run(provider_.tokenCommand, [this](const TokenCommandResult& result) {
            if (!result.ok)
                return finish(notCompleted(result.error));
            tokens_ = TokenSet{result.token, QString(), QDateTime()};
            finish({TokenOutcome::Kind::Ready, QString()});
        });
        return;
    }
    if (provider_.clientId.isEmpty())
        return later({TokenOutcome::Kind::NeedsClientId, QString()});
    if (const QString problem = providerProblem(provider_); !problem.isEmpty())
        return later(notCompleted(problem));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With the time at 12:00:00, a token that expires at 12:01:00 is not reused, one that expires
    // at 12:01:01 is. A token without a known expiry counts as good until renew() is called.
    if (mayUseHeld && !tokens_.accessToken.isEmpty() &&
        (!tokens_.expires.isValid() || tokens_.expires > now.addSecs(kExpiryMarginSeconds)))
        return later({TokenOutcome::Kind::Ready, QString()});
    tokens_ = TokenSet{};
    store_.read(storeKey(user_, provider_.host, provider_.protocol),
                [this, self, turn](std::optional<QString> refreshToken) {
                    if (!self || turn != turn_)
                        return;
                    if (refreshToken && !refreshToken->isEmpty())
                        refreshWith(*refreshToken);
                    else
                        signIn();
                });
}

void TokenSource::refreshWith(const QString& refreshToken) {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    form.addQueryItem(QStringLiteral("client_id"), provider_.clientId);
    if (!provider_.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), provider_.clientSecret);
    // An object for this one request, so that cancel() can drop it by deleting just this.
    refresh_ = new QObject(this);
    postForm(network_, provider_.tokenUrl, form, refresh_, [this, refreshToken](const FormReply& reply) {
        delete std::exchange(refresh_, nullptr);
        const TokenReply answer = tokenReplyFrom(reply, QDateTime::currentDateTimeUtc());
        if (answer.ok()) {
            TokenSet tokens = answer.tokens;
            if (tokens.refreshToken.isEmpty())
                tokens.refreshToken = refreshToken; // the provider keeps the old one valid
            keep(tokens);
            return finish({TokenOutcome::Kind::Ready, QString()});
        }
        // Only invalid_grant means the refresh token itself is refused. After a network failure or
        // another error it stays stored for the next try.
        if (answer.error != QLatin1String("invalid_grant"))
            return finish(notCompleted(answer.reason()));
        const quint64 turn = turn_;
        QPointer<TokenSource> self(this);
        // The sign-in waits for the removal, since it later writes a new token under the same key.
        // It goes ahead even if the removal failed.
        store_.remove(storeKey(user_, provider_.host, provider_.protocol), [this, self, turn](bool) {
            if (self && turn == turn_)
                signIn();
        });
    });
}

void TokenSource::signIn() {
    const auto done = [this](const SignInResult& result) { signedIn(result); };
    // Needs both a way to show the code and a device address, so the built-in Google hosts use the
    // browser even when showDeviceCode is set.
    const bool withDevice = showDeviceCode && !provider_.deviceUrl.isEmpty();
    // Told before the sign-in starts: true for the browser, false for a device code.
    if (signingIn)
        signingIn(!withDevice);
    if (withDevice) {
        device_ = std::make_unique<DeviceSignIn>(provider_, network_);
        device_->showCode = showDeviceCode;
        device_->start(done);
        return;
    }
    browser_ = std::make_unique<BrowserSignIn>(provider_, network_);
    browser_->openBrowser = openBrowser;
    browser_->deadline = browserDeadline;
    browser_->start(done);
}

void TokenSource::signedIn(const SignInResult& result) {
    if (!result.signedIn)
        return finish(notCompleted(result.reason));
    keep(result.tokens);
    finish({TokenOutcome::Kind::Ready, QString()});
}

void TokenSource::keep(const TokenSet& tokens) {
    tokens_ = tokens;
    // The result of the write is ignored: the access token just obtained is good for this login
    // either way.
    if (!tokens.refreshToken.isEmpty())
        store_.write(storeKey(user_, provider_.host, provider_.protocol), tokens.refreshToken, [](bool) {});
    // Only the access token is held here; the refresh token lives in the store alone.
    tokens_.refreshToken.clear();
}

void TokenSource::finish(TokenOutcome outcome) {
    // Moved out, and turn_ raised, before the call, so that done may start another fetch() without
    // its new state being overwritten here.
    auto done = std::exchange(done_, nullptr);
    // The sign-in objects may be the callers of this: they go from the event loop.
    if (browser_)
        browser_.release()->deleteLater();
    if (device_)
        device_.release()->deleteLater();
    ++turn_;
    if (done)
        done(outcome);
}

// Ends the request in silence, also from the destructor. Raising turn_ covers the timers and store
// reads that cannot be called back.
void TokenSource::cancel() {
    ++turn_;
    done_ = nullptr;
    command_.cancel();
    if (browser_) {
        browser_->cancel();
        browser_.release()->deleteLater();
    }
    if (device_) {
        device_->cancel();
        device_.release()->deleteLater();
    }
    delete std::exchange(refresh_, nullptr);
}

// The callbacks hold a QPointer, so the request may outlive this source: it then gets an empty
// token and a failed renewal. The token is read when asked for, so the one from a renewal is
// picked up.
void TokenSource::fillRequest(CleanRequest& request) {
    request.credentialKind = CredentialKind::AccessToken;
    QPointer<TokenSource> self(this);
    request.credential = [self] { return self ? self->accessToken() : QString(); };
    request.renewCredential = [self](std::function<void(bool renewed)> done) {
        if (!self)
            return done(false);
        self->renew([done](const TokenOutcome& outcome) { done(outcome.kind == TokenOutcome::Kind::Ready); });
    };
}

} // namespace plsr
