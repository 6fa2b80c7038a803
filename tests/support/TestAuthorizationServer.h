#pragma once
// An OAuth2 authorization server of our own for the sign-in tests, and the introspection
// endpoint a Dovecot oauth2 passdb asks whether a token is good. Plain HTTP on 127.0.0.1 at a
// free port; one request per connection, answered with "Connection: close".
//
//     TestAuthorizationServer server;
//     QVERIFY(server.listen());
//     server.signInAs("bob");
//     ... point the program at server.authorizeUrl(), tokenUrl(), deviceUrl() with clientId() ...
//     ... a TestBrowser follows the authorize address to the program's loopback listener ...
//
// Endpoints (paths under url()):
//   GET  /authorize   response_type=code, client_id, redirect_uri (http on 127.0.0.1 only),
//                     code_challenge with code_challenge_method=S256, state, scope. An unknown
//                     client or a bad redirect_uri gets a 400 page (never a redirect, as RFC 6749
//                     asks); anything else wrong, or refuseSignIn(), a redirect with error,
//                     error_description and state; else a redirect with code and state.
//   POST /token       grant_type authorization_code (code, redirect_uri, client_id, code_verifier
//                     checked against the challenge), refresh_token ("invalid_grant" for a revoked
//                     or unknown one), urn:ietf:params:oauth:grant-type:device_code
//                     ("authorization_pending" until the device is approved). With a client
//                     secret set, client_secret must come along.
//   POST /devicecode  client_id, scope: device_code, user_code, verification_uri, interval.
//   POST /introspect  token=... in the form (or "Authorization: Bearer ..."); also GET with
//                     ?token= or ?access_token=: JSON with "active" and, when active, the user in
//                     "username", "email" and "sub", and "exp".

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <memory>

namespace plsr::test {

class TestAuthorizationServer : public QObject {
    Q_OBJECT
public:
    // One request as the server got it: the query for GET, the form for POST.
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery parameters;
        QByteArray authorization; // the Authorization header, when sent
    };

    explicit TestAuthorizationServer(QObject* parent = nullptr);
    ~TestAuthorizationServer() override;

    bool listen();
    // http://127.0.0.1:<port>
    QUrl url() const;
    QUrl authorizeUrl() const { return endpoint("/authorize"); }
    QUrl tokenUrl() const { return endpoint("/token"); }
    QUrl deviceUrl() const { return endpoint("/devicecode"); }
    QUrl introspectionUrl() const { return endpoint("/introspect"); }

    // The only client id the server knows; "plsr-test-client" unless set.
    QString clientId() const { return clientId_; }
    void setClientId(const QString& id) { clientId_ = id; }
    // Empty (the default): a public client, no secret asked.
    void setClientSecret(const QString& secret) { clientSecret_ = secret; }

    // Who the browser is signed in as at /authorize, and who approves a device code.
    void signInAs(const QString& user) { user_ = user; }
    // From now on /authorize answers with this error (e.g. "access_denied") and description.
    void refuseSignIn(const QString& error, const QString& description = {});
    // How long the access tokens of the token endpoint last (default an hour).
    void setAccessTokenLifetime(std::chrono::seconds lifetime) { lifetime_ = lifetime; }
    // A refresh grant answers with a new refresh token and revokes the old one (off by default).
    void rotateRefreshTokens(bool on) { rotate_ = on; }

    // Tokens made directly, for tests that need one without a sign-in. A lifetime of 0 or less
    // gives a token that has already expired.
    QString issueAccessToken(const QString& user, std::chrono::seconds lifetime);
    QString issueRefreshToken(const QString& user);
    void revokeAccessToken(const QString& token);
    void revokeRefreshToken(const QString& token);
    void revokeAllRefreshTokens();
    // Every token the server ever gave out, revoked or not: for the checks that none of them
    // shows where it must not.
    QStringList issuedAccessTokens() const { return issuedAccess_; }
    QStringList issuedRefreshTokens() const { return issuedRefresh_; }
    // The user an access token belongs to while it is valid; empty otherwise.
    QString userOfAccessToken(const QString& token) const;

    // Device codes: the seconds the client is told to wait between polls (default 1).
    void setDevicePollInterval(int seconds) { interval_ = seconds; }
    // Approve, as signInAs()'s user, the code shown; false when no pending code has it.
    bool approveDevice(const QString& userCode);
    bool denyDevice(const QString& userCode);
    // Every device code is approved by itself at its n-th poll (n >= 1); 0: only approveDevice().
    void approveDevicesAtPoll(int n) { autoApprovePoll_ = n; }
    // The user codes handed out, in order.
    QStringList userCodes() const { return userCodes_; }

    QList<Request> requests() const { return requests_; }
    // Requests to the token endpoint with that grant_type.
    int tokenRequests(const QString& grantType) const;

signals:
    void requestHandled(const QString& path);

private:
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QByteArray location;
    };
    struct Grant;
    struct Device;
    struct Pending;
    class Connection;

    QUrl endpoint(const char* path) const;
    void accept();
    Response handle(const Request& request);
    Response authorize(const QUrlQuery& query);
    Response token(const Request& request);
    Response codeGrant(const QUrlQuery& form);
    Response refreshGrant(const QUrlQuery& form);
    Response deviceGrant(const QUrlQuery& form);
    Response deviceAuthorization(const QUrlQuery& form);
    Response introspect(const Request& request);
    Response tokens(const QString& user, const QString& scope, bool withRefresh);
    bool clientAuthenticated(const Request& request) const;
    static Response error(int status, const QString& code, const QString& description = {});
    static QString randomToken(const char* prefix);
    static QByteArray send(const Response& response);

    QTcpServer listener_;
    std::vector<std::unique_ptr<Connection>> connections_;
    QString clientId_ = QStringLiteral("plsr-test-client");
    QString clientSecret_;
    QString user_ = QStringLiteral("bob");
    QString refusal_;
    QString refusalText_;
    std::chrono::seconds lifetime_{3600};
    bool rotate_ = false;
    int interval_ = 1;
    int autoApprovePoll_ = 0;
    QHash<QString, std::shared_ptr<Pending>> codes_;
    QHash<QString, std::shared_ptr<Grant>> access_;
    QHash<QString, QString> refresh_;                 // refresh token → user
    QHash<QString, std::shared_ptr<Device>> devices_; // by device_code
    QStringList issuedAccess_;
    QStringList issuedRefresh_;
    QStringList userCodes_;
    QList<Request> requests_;
};

} // namespace plsr::test
