#pragma once
// A sign-in in the browser: authorization code with PKCE (S256), the browser sent back to a
// LoopbackListener on 127.0.0.1 with a `state` that must come back unchanged, then the code
// exchanged at the token endpoint with the verifier. Five minutes for the user to finish, then the
// sign-in was not completed.

#include "oauth2/LoopbackListener.h"
#include "oauth2/OAuth2Provider.h"
#include "oauth2/Pkce.h"
#include "oauth2/SignInResult.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace plsr {

class BrowserSignIn : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDeadline = std::chrono::minutes(5);

    BrowserSignIn(OAuth2Provider provider, QNetworkAccessManager& network, QObject* parent = nullptr);

    // Hands the address to the desktop's browser (or prints it); false when it could not be,
    // which ends the sign-in. Required.
    std::function<bool(const QUrl& address)> openBrowser;
    // From the start to the redirect.
    std::chrono::milliseconds deadline = kDefaultDeadline;

    // done is called once, from the event loop, unless cancel() comes first. The provider has a
    // client id and usable addresses (TokenSource checks both first).
    void start(std::function<void(const SignInResult&)> done);
    void cancel();

    // The address the browser was sent to; for the tests.
    QUrl authorizeAddress() const { return address_; }

private:
    void redirected(const QUrlQuery& query);
    void finish(const SignInResult& result);

    OAuth2Provider provider_;
    QNetworkAccessManager& network_;
    LoopbackListener listener_;
    QTimer timer_;
    Pkce pkce_;
    QString state_;
    QString redirectUri_;
    QUrl address_;
    QObject* exchange_ = nullptr; // alive while the code is being exchanged
    std::function<void(const SignInResult&)> done_;
};

} // namespace plsr
