// The tests' own authorization server, checked through its HTTP face, since the sign-in tests and
// Dovecot's oauth2 passdb rely on it refusing what a real provider refuses.
#include "support/TestAuthorizationServer.h"
#include "support/TestBrowser.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace plsr::test;
using namespace std::chrono_literals;

namespace {

// The program's side of the redirect: answers every GET with a page, keeping the address asked.
class RedirectCatcher : public QObject {
public:
    // Port 0 is left to the default, so the system picks a free port and two catchers cannot
    // clash. Everything runs from the event loop, so a test sees a redirect only while it waits in
    // something that spins the loop.
    RedirectCatcher() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            // The socket is also the context object, so the connection to this lambda ends when
            // the socket is destroyed.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray line = socket->readLine();
                // The request line is "GET /cb?code=x HTTP/1.1": split at the spaces, item 1 is
                // the path and query, with no host. A line without a space gives an empty address
                // here, not an access out of range.
                targets.append(QUrl::fromEncoded(line.split(' ').value(1)));
                // The length must stay equal to the body's 6 bytes, and signIn() compares the page
                // with this very word.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ncaught");
                // Closes only after the pending bytes are written, so the page still goes out
                // whole.
                socket->disconnectFromHost();
            });
        });
    }
    QString redirectUri() const { return QStringLiteral("http://127.0.0.1:%1/cb").arg(server.serverPort()); }
    // With nothing caught yet the index is -1, for which value() gives an empty address: the
    // caller's comparison then fails instead of the program crashing.
    QUrlQuery lastQuery() const { return QUrlQuery(targets.value(targets.size() - 1)); }
    QTcpServer server;
    QList<QUrl> targets;
};

// The S256 challenge of PKCE: the 32 bytes of the hash become 43 characters of URL-safe base64,
// the one "=" of padding left off. The server has to arrive at the same text from the verifier
// sent later.
QString challengeOf(const QByteArray& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// As built by default, status 0 and an empty object, it stands for a request that got no answer in
// time.
struct Answer {
    int status = 0;
    QJsonObject json;
};

} // namespace

// One server and one network manager serve all the tests, so whatever a test sets on the server
// lasts into the next ones; catchers and browsers are made anew where needed.
class TestAuthorizationServerTest : public QObject {
    Q_OBJECT

private:
    TestAuthorizationServer server_;
    QNetworkAccessManager network_;

    Answer post(const QUrl& url, const QList<std::pair<QString, QString>>& form) {
        QUrlQuery body;
        // QUrlQuery takes values as already encoded and leaves "+" alone, which a form reader
        // would take for a space. Encoded first, a "+" travels as "%2B" and an "&" as "%26",
        // inside its value.
        for (const auto& [name, value] : form)
            body.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* reply = network_.post(request, body.toString(QUrl::FullyEncoded).toLatin1());
        // Runs the event loop while waiting, for 10 s at most.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            return {};
        // A refusal such as 400 is read the same way, since its JSON body is there although the
        // reply counts as an error. A body that is not a JSON object gives an empty one.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return answer;
    }

    // A complete and valid request. The tests of refusals spoil a single part of it, so that a
    // refusal can only come from that part.
    QUrl authorizeAddress(const RedirectCatcher& catcher, const QString& challenge, const QString& state) {
        QUrl address = server_.authorizeUrl();
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), server_.clientId());
        query.addQueryItem(QStringLiteral("redirect_uri"), catcher.redirectUri());
        query.addQueryItem(QStringLiteral("code_challenge"), challenge);
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        query.addQueryItem(QStringLiteral("state"), state);
        address.setQuery(query);
        return address;
    }

    // Signs in through the browser and returns the code the redirect carried.
    QString signIn(RedirectCatcher& catcher, const QByteArray& verifier) {
        TestBrowser browser;
        // The state holds a space, "&" and "=" on purpose: were the "&" not escaped on the way
        // there or back, it would come back cut to "s t".
        browser.open(authorizeAddress(catcher, challengeOf(verifier), QStringLiteral("s t&a=te")));
        // The catcher's page shows that the redirect was followed to its end; an error page of the
        // server gives an empty code instead.
        if (!browser.waitForPage() || browser.page() != "caught")
            return {};
        if (catcher.lastQuery().queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) !=
            QLatin1String("s t&a=te"))
            return {};
        return catcher.lastQuery().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // Sends the same redirect address as the sign-in did, so a test varies only the code or the
    // verifier. It checks nothing itself: a refusal comes back in the Answer.
    Answer exchange(const RedirectCatcher& catcher, const QString& code, const QByteArray& verifier) {
        return post(server_.tokenUrl(), {{"grant_type", "authorization_code"},
                                         {"code", code},
                                         {"redirect_uri", catcher.redirectUri()},
                                         {"client_id", server_.clientId()},
                                         {"code_verifier", QString::fromLatin1(verifier)}});
    }

private slots:
    void initTestCase() {
        // A proxy set on the system must not come between the test and the loopback address.
        network_.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(server_.listen());
    }

    void codeExchangeChecksTheVerifierOnce() {
        RedirectCatcher catcher;
        const QByteArray verifier = "a-verifier-of-enough-length-for-the-check-0123456789";
        const QString code = signIn(catcher, verifier);
        QVERIFY(!code.isEmpty());
        QCOMPARE(exchange(catcher, code, "another-verifier").json.value("error").toString(), "invalid_grant");
        // The failed attempt used the code up, as a provider does.
        QCOMPARE(exchange(catcher, code, verifier).json.value("error").toString(), "invalid_grant");

        // Needs a new sign-in, as the first code is spent; the verifier may be the same.
        const QString second = signIn(catcher, verifier);
        const Answer good = exchange(catcher, second, verifier);
        QCOMPARE(good.status, 200);
        const QString access = good.json.value("access_token").toString();
        QCOMPARE(server_.userOfAccessToken(access), "bob");
        QVERIFY(server_.issuedRefreshTokens().contains(good.json.value("refresh_token").toString()));
    }

    void authorizeRefusesWhatIsNotPkceOrLoopback() {
        RedirectCatcher catcher;
        TestBrowser browser;
        // The empty challenge is the only fault. The redirect address is good, so the error can be
        // delivered through it, to the catcher.
        QUrl noPkce = authorizeAddress(catcher, QString(), QStringLiteral("x"));
        browser.open(noPkce);
        QVERIFY(browser.waitForPage());
        QCOMPARE(catcher.lastQuery().queryItemValue(QStringLiteral("error")), "invalid_request");

        // Never redirected: the error page stays at the server.
        const qsizetype caught = catcher.targets.size();
        // Swaps the catcher's address for one outside the loopback just before the browser asks
        // for it.
        browser.rewrite = [](QUrl address) {
            QUrlQuery query(address);
            query.removeQueryItem(QStringLiteral("redirect_uri"));
            query.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://example.com:8080/cb"));
            address.setQuery(query);
            return address;
        };
        // The challenge is valid this time, which leaves the redirect address as the only reason
        // to refuse.
        browser.open(authorizeAddress(catcher, challengeOf("v"), QStringLiteral("x")));
        QVERIFY(browser.waitForPage());
        QCOMPARE(browser.status(), 400);
        QCOMPARE(catcher.targets.size(), caught);
    }

    void refusedSignInCarriesTheDescription() {
        RedirectCatcher catcher;
        server_.refuseSignIn(QStringLiteral("access_denied"), QStringLiteral("Need admin approval"));
        TestBrowser browser;
        browser.open(authorizeAddress(catcher, challengeOf("v"), QStringLiteral("st")));
        QVERIFY(browser.waitForPage());
        // Cleared once the page has come, or the later sign-ins on the shared server would be
        // refused too.
        server_.refuseSignIn({});
        const QUrlQuery query = catcher.lastQuery();
        QCOMPARE(query.queryItemValue(QStringLiteral("error")), "access_denied");
        // In a form's encoding, as providers send it.
        QCOMPARE(query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyEncoded),
                 "Need+admin+approval");
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), "st");
    }

    void refreshAndRevocation() {
        const QString refresh = server_.issueRefreshToken(QStringLiteral("carol"));
        // Both calls send the same token, and the revocation is the one step between them.
        const auto grant = [&] {
            return post(server_.tokenUrl(), {{"grant_type", "refresh_token"},
                                             {"refresh_token", refresh},
                                             {"client_id", server_.clientId()}});
        };
        const Answer fresh = grant();
        QCOMPARE(server_.userOfAccessToken(fresh.json.value("access_token").toString()), "carol");
        server_.revokeRefreshToken(refresh);
        const Answer refused = grant();
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json.value("error").toString(), "invalid_grant");
    }

    void deviceCodeIsPendingUntilApproved() {
        const Answer started =
            post(server_.deviceUrl(), {{"client_id", server_.clientId()}, {"scope", "mail"}});
        const QString deviceCode = started.json.value("device_code").toString();
        // The client polls with the device code, while the approval below names the user code: two
        // values from the same answer. Each call is a new request, so the result can change from
        // one to the next.
        const auto poll = [&] {
            return post(server_.tokenUrl(), {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                             {"device_code", deviceCode},
                                             {"client_id", server_.clientId()}});
        };
        QCOMPARE(poll().json.value("error").toString(), "authorization_pending");
        QVERIFY(server_.approveDevice(started.json.value("user_code").toString()));
        const Answer approved = poll();
        QCOMPARE(server_.userOfAccessToken(approved.json.value("access_token").toString()), "bob");
    }

    void introspectionAnswersForDovecot() {
        const QString good = server_.issueAccessToken(QStringLiteral("dave"), 1h);
        // A lifetime of zero makes a token that has already expired, so the test need not wait.
        const QString expired = server_.issueAccessToken(QStringLiteral("dave"), 0s);
        const Answer active = post(server_.introspectionUrl(), {{"token", good}});
        QCOMPARE(active.json.value("active").toBool(), true);
        QCOMPARE(active.json.value("username").toString(), "dave");
        QCOMPARE(post(server_.introspectionUrl(), {{"token", expired}}).json.value("active").toBool(), false);
        // A token the server never issued is reported like an expired one, as not active.
        QCOMPARE(post(server_.introspectionUrl(), {{"token", "made-up"}}).json.value("active").toBool(),
                 false);
    }
};

// The sockets need an event loop, hence a core application, but no display.
QTEST_GUILESS_MAIN(TestAuthorizationServerTest)
#include "tst_authorizationserver.moc"
