#pragma once
// Where one account's access token comes from, in this order: the token command when there is
// one; the access token of an earlier sign-in while it has more than a minute left; a refresh
// with the refresh token kept in the SecretStore; a new sign-in (the browser, or the device
// code). A refresh the provider refuses ("invalid_grant": revoked, expired, or the password
// changed) removes the kept token and signs in again. The refresh token is kept under
// storeKey(), and nowhere else; the tokens are never shown, logged or written.

#include "oauth2/BrowserSignIn.h"
#include "oauth2/DeviceSignIn.h"
#include "oauth2/OAuth2Provider.h"
#include "oauth2/SignInResult.h"
#include "oauth2/TokenCommand.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace plsr {

class SecretStore;
struct CleanRequest;

// The status text while the user signs in in the browser, in the window and in plsr-clean.
inline constexpr const char* SigningInWithBrowser = "Signing in with the browser";

struct TokenOutcome {
    enum class Kind {
        Ready,         // accessToken() gives it
        NeedsClientId, // no token command and no client id: nothing was tried
        NotCompleted,  // reason: one line, or empty when no one said why (the deadline)
    };
    Kind kind = Kind::NotCompleted;
    QString reason;
};

class TokenSource : public QObject {
    Q_OBJECT
public:
    TokenSource(OAuth2Provider provider, QString user, SecretStore& store, QObject* parent = nullptr);
    ~TokenSource() override;

    // "oauth2-refresh/<user>@<host>" for POP3, "oauth2-refresh/imap/<user>@<host>" for IMAP: a
    // token granted for one protocol's scope is never offered for the other's.
    static QString storeKey(const QString& user, const QString& host,
                            MailProtocol protocol = MailProtocol::Pop3);

    // The browser sign-in: hands the address on (BrowserSignIn::openBrowser).
    std::function<bool(const QUrl& address)> openBrowser;
    std::chrono::milliseconds browserDeadline = BrowserSignIn::kDefaultDeadline;
    // Set: the device-code sign-in instead of the browser, where the provider has a device address.
    std::function<void(const QString& address, const QString& userCode)> showDeviceCode;
    // Told as a new sign-in begins (not for a refresh): for the status line.
    std::function<void(bool withBrowser)> signingIn;
    // Over the provider's TokenCommand (plsr-clean's --token-command).
    void setTokenCommand(const QString& command) { provider_.tokenCommand = command; }

    const OAuth2Provider& provider() const { return provider_; }
    QString accessToken() const { return tokens_.accessToken; }

    // done is called once, from the event loop, unless cancel() or the end of this object comes
    // first.
    void fetch(std::function<void(const TokenOutcome&)> done);
    // After the server refused the access token: another one, never the one refused.
    void renew(std::function<void(const TokenOutcome&)> done);
    void cancel();

    // The request's credential: this source's token, renewed once when the server refuses it.
    // The source outlives the clean.
    void fillRequest(CleanRequest& request);

private:
    void obtain(bool mayUseHeld);
    void refreshWith(const QString& refreshToken);
    void signIn();
    void signedIn(const SignInResult& result);
    void keep(const TokenSet& tokens);
    void finish(TokenOutcome outcome);

    OAuth2Provider provider_;
    QString user_;
    SecretStore& store_;
    QNetworkAccessManager network_;
    TokenCommand command_;
    std::unique_ptr<BrowserSignIn> browser_;
    std::unique_ptr<DeviceSignIn> device_;
    QObject* refresh_ = nullptr; // alive while a refresh is under way
    TokenSet tokens_;
    std::function<void(const TokenOutcome&)> done_;
    // Answers from the store come later; one that comes after a cancel() is for an older turn.
    quint64 turn_ = 0;
};

} // namespace plsr
