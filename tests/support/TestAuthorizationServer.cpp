/*
 * Acts as a small OAuth 2.0 authorization server for tests, speaking plain HTTP on the loopback
 * address. accept() wraps each socket in a Connection, which gathers one request, has handle()
 * route it by path, and writes the Response back. The steps of a sign-in are linked through maps
 * in memory: authorize() stores a code that codeGrant() takes out, and deviceAuthorization()
 * stores an entry that deviceGrant() is polled for. Successful grants end in tokens(), which
 * issues what introspect() later looks up. listen() has to succeed before url() and endpoint()
 * give a usable address, as the port is known only then.
 */
#include "support/TestAuthorizationServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace plsr::test {

namespace {
// Bounds header and body together; a buffer of exactly 65,536 bytes still passes.
constexpr qsizetype kMaxRequest = 64 * 1024;
const QString kDeviceGrant = QStringLiteral("urn:ietf:params:oauth:grant-type:device_code");

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}

// The PKCE challenge for a verifier. The digest's 32 bytes make 44 base64 characters with one "="
// of padding, so 43 remain without it; leaving the padding on would make every comparison fail.
QString s256(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool loopbackRedirect(const QUrl& uri) {
    return uri.isValid() && uri.scheme() == QLatin1String("http") &&
           uri.host() == QLatin1String("127.0.0.1") && uri.port() > 0;
}
} // namespace

// A code given out at /authorize, waiting for its exchange.
struct TestAuthorizationServer::Pending {
    QString user;
    QString clientId;
    // Kept as the text the client sent, because codeGrant() compares strings, not parsed
    // addresses.
    QString redirectUri;
    // The hash sent at /authorize; the verifier it was made from arrives only with the exchange.
    QString challenge;
    QString scope;
};

// What an access token stands for. An expired grant stays in the map, and userOfAccessToken()
// checks the time at each lookup.
struct TestAuthorizationServer::Grant {
    QString user;
    QDateTime expires;
};

// One device sign-in, stored under its device code. It is pending while user is empty and denied
// is false; approval and denial each leave that state, and the poll that reports the outcome
// removes the entry.
struct TestAuthorizationServer::Device {
    QString userCode;
    QString scope;
    QString user; // set once approved
    bool denied = false;
    // Includes the poll being answered, which is what autoApprovePoll_ is compared with.
    int polls = 0;
};

// One client connection: reads one request, with its body, and answers it.
class TestAuthorizationServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, TestAuthorizationServer& server) : socket_(socket), server_(server) {
        // The connection owns its socket, so erasing it from connections_ destroys both.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::read);
        // Only marks the connection: accept() deletes it later, so the object is not destroyed
        // inside its own socket's signal.
        connect(socket_, &QTcpSocket::disconnected, this, [this] { done_ = true; });
    }
    bool done() const { return done_; }

private:
    // Runs for each piece that arrives and parses from the start of the buffer again, returning
    // without an answer until header and body are complete.
    void read() {
        buffer_ += socket_->readAll();
        // One request per connection: later bytes are drained from the socket but not parsed.
        if (answered_)
            return;
        if (buffer_.size() > kMaxRequest)
            return answer(error(400, QStringLiteral("invalid_request"), QStringLiteral("request too large")));
        const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes. value() gives an
        // empty array for a missing part, so a broken start line ends as an unknown path rather
        // than an index out of range.
        const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = start.value(0);
        const QUrl target(QString::fromLatin1(start.value(1)));
        request.path = target.path();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Header names are case-insensitive in HTTP, hence the lower case before comparing.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "authorization")
                request.authorization = value;
        }
        // Skips the four bytes of the blank line. With headerEnd at 120 and a length of 30, the
        // body starts at 124 and the request is complete at 154 bytes. Without a Content-Length
        // the length stays 0 and the header alone is enough.
        const qsizetype bodyStart = headerEnd + 4;
        if (buffer_.size() - bodyStart < length)
            return;
        if (request.method == "POST") {
            // A form uses '+' for spaces; QUrlQuery leaves it as it is.
            QByteArray body = buffer_.mid(bodyStart, length);
            // Must happen before percent-decoding, so that a real plus, sent as "%2B", is not
            // turned into a space.
            body.replace('+', ' ');
            request.parameters = QUrlQuery(QString::fromUtf8(body));
        } else {
            request.parameters = QUrlQuery(target);
        }
        answer(server_.handle(request));
        // Recorded after handling and before the signal: a slot on requestHandled already finds
        // this request in tokenRequests(), while handle() itself does not see it.
        server_.requests_.append(request);
        emit server_.requestHandled(request.path);
    }

    void answer(const Response& response) {
        answered_ = true;
        socket_->write(send(response));
        // Qt closes the socket only after the pending data is written, so the answer is not cut
        // off.
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    TestAuthorizationServer& server_;
    QByteArray buffer_;
    bool answered_ = false;
    bool done_ = false;
};

TestAuthorizationServer::TestAuthorizationServer(QObject* parent) : QObject(parent) {
    connect(&listener_, &QTcpServer::newConnection, this, &TestAuthorizationServer::accept);
}

TestAuthorizationServer::~TestAuthorizationServer() = default;

bool TestAuthorizationServer::listen() {
    // No port is given, so the system picks a free one and several servers can run side by side.
    return listener_.listen(QHostAddress::LocalHost);
}

QUrl TestAuthorizationServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener_.serverPort()));
}

QUrl TestAuthorizationServer::endpoint(const char* path) const {
    QUrl address = url();
    address.setPath(QString::fromLatin1(path));
    return address;
}

void TestAuthorizationServer::accept() {
    // Closed connections are swept out here, when a new one arrives; the last ones stay until the
    // server is destroyed.
    std::erase_if(connections_, [](const auto& connection) { return connection->done(); });
    while (QTcpSocket* socket = listener_.nextPendingConnection())
        connections_.push_back(std::make_unique<Connection>(socket, *this));
}

// Stays in force for later sign-ins until it is called with an empty error, which authorize()
// takes as no refusal.
void TestAuthorizationServer::refuseSignIn(const QString& error, const QString& description) {
    refusal_ = error;
    refusalText_ = description;
}

// Six 32-bit words are 24 bytes, which give 32 base64 characters after the prefix. The URL-safe
// alphabet lets a token stand in a query or form without escaping.
QString TestAuthorizationServer::randomToken(const char* prefix) {
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(prefix) + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                                                            QByteArray::OmitTrailingEquals));
}

// A lifetime of zero or less gives a token that is already expired. issuedAccess_ keeps its entry
// even after the token is revoked.
QString TestAuthorizationServer::issueAccessToken(const QString& user, std::chrono::seconds lifetime) {
    const QString token = randomToken("tas-access-");
    access_.insert(token, std::make_shared<Grant>(
                              Grant{user, QDateTime::currentDateTimeUtc().addSecs(lifetime.count())}));
    issuedAccess_.append(token);
    return token;
}

// Refresh tokens carry no expiry: one works until it is revoked or replaced by rotation.
QString TestAuthorizationServer::issueRefreshToken(const QString& user) {
    const QString token = randomToken("tas-refresh-");
    refresh_.insert(token, user);
    issuedRefresh_.append(token);
    return token;
}

void TestAuthorizationServer::revokeAccessToken(const QString& token) {
    access_.remove(token);
}

void TestAuthorizationServer::revokeRefreshToken(const QString& token) {
    refresh_.remove(token);
}

void TestAuthorizationServer::revokeAllRefreshTokens() {
    refresh_.clear();
}

QString TestAuthorizationServer::userOfAccessToken(const QString& token) const {
    const auto grant = access_.value(token);
    // The moment of expiry already counts as expired. Unknown, revoked and expired tokens all give
    // an empty string, so callers cannot tell them apart.
    if (!grant || grant->expires <= QDateTime::currentDateTimeUtc())
        return {};
    return grant->user;
}

// Approves only a sign-in that is still pending; a code that is unknown, already approved or
// denied gives false. The user is the one set at this moment, not at the time of the poll.
bool TestAuthorizationServer::approveDevice(const QString& userCode) {
    for (const auto& device : std::as_const(devices_))
        if (device->userCode == userCode && device->user.isEmpty() && !device->denied) {
            device->user = user_;
            return true;
        }
    return false;
}

bool TestAuthorizationServer::denyDevice(const QString& userCode) {
    // An approved device can no longer be denied.
    for (const auto& device : std::as_const(devices_))
        if (device->userCode == userCode && device->user.isEmpty()) {
            device->denied = true;
            return true;
        }
    return false;
}

// Counts from the recorded requests whatever their answer was, so refused exchanges are included.
int TestAuthorizationServer::tokenRequests(const QString& grantType) const {
    int count = 0;
    for (const Request& request : requests_)
        if (request.path == QLatin1String("/token") &&
            request.parameters.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) == grantType)
            ++count;
    return count;
}

// A known path with the wrong method gives 405 and an unknown path 404; /introspect accepts any
// method.
TestAuthorizationServer::Response TestAuthorizationServer::handle(const Request& request) {
    const bool post = request.method == "POST";
    if (request.path == QLatin1String("/authorize"))
        return request.method == "GET" ? authorize(request.parameters)
                                       : error(405, QStringLiteral("invalid_request"));
    if (request.path == QLatin1String("/token"))
        return post ? token(request) : error(405, QStringLiteral("invalid_request"));
    if (request.path == QLatin1String("/devicecode"))
        return post ? deviceAuthorization(request.parameters) : error(405, QStringLiteral("invalid_request"));
    if (request.path == QLatin1String("/introspect"))
        return introspect(request);
    return error(404, QStringLiteral("not_found"));
}

TestAuthorizationServer::Response TestAuthorizationServer::authorize(const QUrlQuery& query) {
    const auto value = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    const QUrl redirectUri(value("redirect_uri"));
    // Checked before all else and answered with a page of its own: an error must not be redirected
    // to an address that has not been accepted.
    if (value("client_id") != clientId_ || !loopbackRedirect(redirectUri)) {
        Response page;
        page.status = 400;
        page.contentType = "text/plain";
        page.body = "Unknown client or redirect address.\n";
        return page;
    }
    QString failure;
    QString description;
    // The configured refusal comes last, so a malformed request reports its own error even while a
    // refusal is set.
    if (value("response_type") != QLatin1String("code")) {
        failure = QStringLiteral("unsupported_response_type");
    } else if (value("code_challenge_method") != QLatin1String("S256") || value("code_challenge").isEmpty()) {
        failure = QStringLiteral("invalid_request");
        description = QStringLiteral("PKCE with S256 is required");
    } else if (!refusal_.isEmpty()) {
        failure = refusal_;
        description = refusalText_;
    }
    QUrlQuery answer;
    if (failure.isEmpty()) {
        const QString code = randomToken("tas-code-");
        // Ties the code to the user, client, address and challenge of this request; a later change
        // of user_ does not affect it.
        codes_.insert(code,
                      std::make_shared<Pending>(Pending{user_, value("client_id"), value("redirect_uri"),
                                                        value("code_challenge"), value("scope")}));
        answer.addQueryItem(QStringLiteral("code"), code);
    } else {
        answer.addQueryItem(QStringLiteral("error"), failure);
        // As providers write it, a form's encoding: a space as "+", a plus as "%2B".
        if (!description.isEmpty())
            answer.addQueryItem(
                QStringLiteral("error_description"),
                QString::fromLatin1(QUrl::toPercentEncoding(description, " ").replace(' ', '+')));
    }
    // value() has decoded the state, so it is encoded again: "a+b" goes back as "a%2Bb", which a
    // form decoder would otherwise read as "a b". A request without a state gets none back.
    if (query.hasQueryItem(QStringLiteral("state")))
        answer.addQueryItem(QStringLiteral("state"),
                            QString::fromLatin1(QUrl::toPercentEncoding(value("state"))));
    QUrl target = redirectUri;
    target.setQuery(answer);
    Response redirect;
    redirect.status = 302;
    redirect.contentType = "text/plain";
    redirect.location = target.toEncoded();
    return redirect;
}

bool TestAuthorizationServer::clientAuthenticated(const Request& request) const {
    const QString id = request.parameters.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded);
    if (id != clientId_)
        return false;
    // With no secret configured the client is a public one: its id is enough, and a secret it
    // sends is ignored.
    if (clientSecret_.isEmpty())
        return true;
    return request.parameters.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded) ==
           clientSecret_;
}

TestAuthorizationServer::Response TestAuthorizationServer::token(const Request& request) {
    // Comes before the grant is looked at, so a request with the wrong client does not use up a
    // code or count as a poll.
    if (!clientAuthenticated(request))
        return error(401, QStringLiteral("invalid_client"));
    const QString grant = request.parameters.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    if (grant == QLatin1String("authorization_code"))
        return codeGrant(request.parameters);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(request.parameters);
    if (grant == kDeviceGrant)
        return deviceGrant(request.parameters);
    return error(400, QStringLiteral("unsupported_grant_type"));
}

TestAuthorizationServer::Response TestAuthorizationServer::codeGrant(const QUrlQuery& form) {
    const auto value = [&form](const char* name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // A code is good for one exchange, whatever its outcome.
    const std::shared_ptr<Pending> pending = codes_.take(value("code"));
    if (!pending)
        return error(400, QStringLiteral("invalid_grant"), QStringLiteral("unknown or used code"));
    // An exact comparison of text: an address that differs only by a final slash is refused.
    if (pending->redirectUri != value("redirect_uri") || pending->clientId != value("client_id"))
        return error(400, QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri does not match"));
    // The challenge travelled through the browser, the verifier did not, so a match shows that the
    // exchange comes from whoever began the sign-in.
    if (s256(value("code_verifier")) != pending->challenge)
        return error(400, QStringLiteral("invalid_grant"), QStringLiteral("code_verifier does not match"));
    return tokens(pending->user, pending->scope, true);
}

TestAuthorizationServer::Response TestAuthorizationServer::refreshGrant(const QUrlQuery& form) {
    const QString refresh = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    const auto found = refresh_.constFind(refresh);
    if (found == refresh_.cend())
        return error(400, QStringLiteral("invalid_grant"),
                     QStringLiteral("Token has been expired or revoked."));
    // Copied before the removal below, which invalidates the iterator.
    const QString user = *found;
    if (rotate_)
        refresh_.remove(refresh);
    // With rotation the old token is gone and the answer carries a new one; without it the answer
    // has no refresh token and the client goes on using the one it has.
    return tokens(user, form.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), rotate_);
}

TestAuthorizationServer::Response TestAuthorizationServer::deviceGrant(const QUrlQuery& form) {
    const QString code = form.queryItemValue(QStringLiteral("device_code"), QUrl::FullyDecoded);
    // The shared pointer keeps the entry alive after it is removed from the map, and its user and
    // scope are still read then.
    const std::shared_ptr<Device> device = devices_.value(code);
    if (!device)
        return error(400, QStringLiteral("expired_token"));
    ++device->polls;
    if (device->denied) {
        // The denial is told once; a further poll with the same code gets expired_token.
        devices_.remove(code);
        return error(400, QStringLiteral("access_denied"), QStringLiteral("The user declined."));
    }
    // Stands in for the user's approval. With autoApprovePoll_ at 3, polls one and two answer
    // authorization_pending and the third gets tokens; 0 turns this off.
    if (device->user.isEmpty() && autoApprovePoll_ > 0 && device->polls >= autoApprovePoll_)
        device->user = user_;
    if (device->user.isEmpty())
        return error(400, QStringLiteral("authorization_pending"));
    // A device code yields tokens once, like an authorization code.
    devices_.remove(code);
    return tokens(device->user, device->scope, true);
}

TestAuthorizationServer::Response TestAuthorizationServer::deviceAuthorization(const QUrlQuery& form) {
    if (form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != clientId_)
        return error(400, QStringLiteral("invalid_client"));
    auto device = std::make_shared<Device>();
    const quint32 number = QRandomGenerator::system()->bounded(100000000u);
    // Two zero-padded groups of four digits: 1234567 becomes "0123-4567". The user types this
    // code, while the client polls with the long device code that is the map's key.
    device->userCode = QStringLiteral("%1-%2")
                           .arg(number / 10000, 4, 10, QLatin1Char('0'))
                           .arg(number % 10000, 4, 10, QLatin1Char('0'));
    device->scope = form.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
    const QString deviceCode = randomToken("tas-device-");
    devices_.insert(deviceCode, device);
    userCodes_.append(device->userCode);
    Response response;
    response.body = json({{QStringLiteral("device_code"), deviceCode},
                          {QStringLiteral("user_code"), device->userCode},
                          {QStringLiteral("verification_uri"), endpoint("/device").toString()},
                          {QStringLiteral("expires_in"), 600},
                          {QStringLiteral("interval"), interval_}});
    return response;
}

TestAuthorizationServer::Response TestAuthorizationServer::introspect(const Request& request) {
    QString token = request.parameters.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        token = request.parameters.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    // The header is the last resort, after the two form or query fields; 7 is the length of
    // "Bearer " with its space.
    if (token.isEmpty() && request.authorization.startsWith("Bearer "))
        token = QString::fromLatin1(request.authorization.mid(7).trimmed());
    const QString user = userOfAccessToken(token);
    Response response;
    // An unusable token is a normal result of introspection, reported as inactive and not through
    // error().
    if (user.isEmpty()) {
        response.body = json({{QStringLiteral("active"), false}});
        return response;
    }
    // Not null here: a non-empty user was just read from this same entry, and nothing has removed
    // it since.
    const auto grant = access_.value(token);
    response.body = json({{QStringLiteral("active"), true},
                          {QStringLiteral("username"), user},
                          {QStringLiteral("email"), user},
                          {QStringLiteral("sub"), user},
                          {QStringLiteral("client_id"), clientId_},
                          {QStringLiteral("exp"), grant->expires.toSecsSinceEpoch()}});
    return response;
}

// The common end of the grants. Each call issues a new access token; scope is left out when the
// client named none, and a refresh token is added only on request.
TestAuthorizationServer::Response TestAuthorizationServer::tokens(const QString& user, const QString& scope,
                                                                  bool withRefresh) {
    QJsonObject answer{{QStringLiteral("access_token"), issueAccessToken(user, lifetime_)},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), static_cast<qint64>(lifetime_.count())}};
    if (!scope.isEmpty())
        answer.insert(QStringLiteral("scope"), scope);
    if (withRefresh)
        answer.insert(QStringLiteral("refresh_token"), issueRefreshToken(user));
    Response response;
    response.body = json(answer);
    return response;
}

TestAuthorizationServer::Response TestAuthorizationServer::error(int status, const QString& code,
                                                                 const QString& description) {
    QJsonObject answer{{QStringLiteral("error"), code}};
    if (!description.isEmpty())
        answer.insert(QStringLiteral("error_description"), description);
    Response response;
    response.status = status;
    response.body = json(answer);
    return response;
}

QByteArray TestAuthorizationServer::send(const Response& response) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    bytes += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.isEmpty())
        bytes += "Location: " + response.location + "\r\n";
    bytes += "Cache-Control: no-store\r\nConnection: close\r\n";
    // The length is that of the encoded bytes, not of characters, and the empty line after it
    // separates header from body.
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    return bytes + response.body;
}

} // namespace plsr::test
