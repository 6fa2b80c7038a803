#pragma once
// A sign-in without a browser on this machine (RFC 8628): the provider gives a short code and an
// address, the user types the code there on any device, and the token endpoint is asked at the
// interval the provider set until the user has finished, declined, or the code has expired.

#include "oauth2/FormPost.h"
#include "oauth2/OAuth2Provider.h"
#include "oauth2/SignInResult.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace plsr {

class DeviceSignIn : public QObject {
    Q_OBJECT
public:
    DeviceSignIn(OAuth2Provider provider, QNetworkAccessManager& network, QObject* parent = nullptr);

    // Shows the user where to go and what to type. Required.
    std::function<void(const QString& address, const QString& userCode)> showCode;
    // The longest wait for the user, whatever the provider allows.
    std::chrono::seconds deadline = std::chrono::minutes(15);

    // provider.deviceUrl is set. done is called once, from the event loop, unless cancel()
    // comes first.
    void start(std::function<void(const SignInResult&)> done);
    void cancel();

private:
    void codeGiven(const FormReply& reply);
    void poll();
    void finish(const SignInResult& result);

    OAuth2Provider provider_;
    QNetworkAccessManager& network_;
    QTimer pollTimer_;
    QTimer deadlineTimer_;
    QString deviceCode_;
    std::chrono::seconds interval_{5};
    QObject* request_ = nullptr; // alive while a request is under way
    std::function<void(const SignInResult&)> done_;
};

} // namespace plsr
