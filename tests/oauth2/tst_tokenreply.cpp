// What a token endpoint's answer gives, read through the real POST: the tokens and their
// lifetime, the provider's error in its own words, and nothing from an answer that is too large,
// redirected or not JSON at all.
#include "oauth2/FormPost.h"
#include "oauth2/TokenReply.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <optional>

using namespace plsr;

namespace {

// Answers every request with the same bytes, once the request's headers are in.
class CannedServer : public QObject {
public:
    // The port is left to the system, so tests running side by side do not collide. The request is
    // gathered across reads, because TCP may deliver it in pieces, and the answer goes out once
    // the blank line after the headers has arrived.
    explicit CannedServer(QByteArray reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request_ += socket->readAll();
                if (!request_.contains("\r\n\r\n") || answered_)
                    return;
                // Set before writing, so that a body arriving in a later read does not trigger the
                // answer again. It belongs to the server and not to the connection: one server
                // answers once.
                answered_ = true;
                socket->write(reply_);
                // Closes after the pending bytes are written, so the reply arrives whole. The
                // close also marks the end of the body in the rows that give no length, and shows
                // up as an early end in the "cut short" rows.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(server_.serverPort())); }
    QByteArray request() const { return request_; }

private:
    QTcpServer server_;
    QByteArray reply_;
    QByteArray request_;
    bool answered_ = false;
};

// Builds a well-formed reply whose length is counted from the body. What is passed as extra goes
// between two header lines, so it must consist of whole lines, each with its own "\r\n".
QByteArray http(const char* status, const QByteArray& body, const QByteArray& extra = {}) {
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// The answers pass through both steps the program uses: postForm turns the bytes on the wire into
// a FormReply, and tokenReplyFrom turns that into tokens or a reason. A row can therefore fail at
// the HTTP level or in the JSON, and the test sees both as a TokenReply.
class TestTokenReply : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<int>("lifetime"); // -1: not said
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reasonHolds");
        QTest::newRow("tokens")
            << http("200 OK",
                    R"({"access_token":"at1","refresh_token":"rt1","token_type":"Bearer","expires_in":3599})")
            << "at1" << 3599 << ""
            << "";
        // Two leniencies in one row: the number may come as a JSON string, and "bearer" counts in
        // small letters too.
        QTest::newRow("lifetime as text")
            << http("200 OK", R"({"access_token":"at2","token_type":"bearer","expires_in":"600"})") << "at2"
            << 600 << ""
            << "";
        // Neither a type nor a lifetime is given, yet the token is taken; the expiry time is then
        // left null rather than guessed.
        QTest::newRow("no lifetime") << http("200 OK", R"({"access_token":"at3"})") << "at3" << -1 << ""
                                     << "";
        // In the raw string "\n" is a JSON escape, so the parsed description holds a real line
        // break. The expected reason has a space there, which keeps the message on one line.
        QTest::newRow("provider's error")
            << http("400 Bad Request",
                    R"({"error":"invalid_grant","error_description":"Token has been\nexpired or revoked."})")
            << "" << -1 << "invalid_grant"
            << "Token has been expired or revoked.";
        QTest::newRow("error without words")
            << http("401 Unauthorized", R"({"error":"invalid_client"})") << "" << -1 << "invalid_client"
            << "invalid_client";
        // The status is 200 and a token is present, but a token of another type cannot be used as
        // a bearer token, so it is dropped.
        QTest::newRow("not a bearer token")
            << http("200 OK", R"({"access_token":"at4","token_type":"mac"})") << "" << -1 << ""
            << "no bearer token";
        // With no error code to quote, the reason names the host that gave the answer.
        QTest::newRow("not JSON") << http("502 Bad Gateway", "<html>oops</html>") << "" << -1 << ""
                                  << "127.0.0.1";
        // The number does not fit into 32 bits, so it has to be read wide and cut to 86400 before
        // it becomes an expiry time.
        QTest::newRow("a lifetime past a day: a day")
            << http("200 OK", R"({"access_token":"at5","token_type":"Bearer","expires_in":4294967296000})")
            << "at5" << 86400 << ""
            << "";
        QTest::newRow("too large") << http("200 OK",
                                           R"({"access_token":")" + QByteArray(70 * 1024, 'a') + R"("})")
                                   << "" << -1 << ""
                                   << "too large";
        // However the body is framed, the token is what it holds, and a body that ends early or
        // a head without end gives none.
        QTest::newRow("chunked, with an extension and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "11;x=y\r\n{\"access_token\":\"\r\n7\r\nat6\"}  \r\n0\r\nX-Trace: 1\r\n\r\n")
            << "at6" << -1 << ""
            << "";
        // No length and no chunks: the body runs until the connection closes, and here that close
        // is its regular end.
        QTest::newRow("until the close")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"access_token\":\"at7\"}") << "at7"
            << -1 << ""
            << "";
        QTest::newRow("after an interim answer")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + http("200 OK", R"({"access_token":"at8"})")
            << "at8" << -1 << ""
            << "";
        // The JSON is complete with its 22 bytes, but the head promised 40. Framing is judged
        // before content, so the token is not taken.
        QTest::newRow("cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"access_token\":\"at9\"}") << ""
            << -1 << ""
            << "cut short";
        // Chunk sizes are hexadecimal: 17 is 23 bytes, exactly the JSON here. What is missing is
        // the final chunk of size 0, so the body counts as unfinished although its text would
        // parse.
        QTest::newRow("chunked, cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "17\r\n{\"access_token\":\"at10\"}\r\n")
            << "" << -1 << ""
            << "cut short";
        QTest::newRow("a chunk size that is no number")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n") << ""
            << -1 << ""
            << "not understood";
        // The head has a limit of its own, below these 40 KiB; without one, a server could make
        // the client collect header bytes without end.
        QTest::newRow("a head without end")
            << QByteArray("HTTP/1.1 200 OK\r\nX-Pad: ") + QByteArray(40 * 1024, 'p') + "\r\n\r\n{}"
            << "" << -1 << ""
            << "too large";
        // The blank line ends the would-be head, so the refusal comes from its first line and not
        // from a timeout.
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << "" << -1 << ""
                                  << "not understood";
        // A form with a secret in it is not sent on to another address.
        QTest::newRow("redirected") << http("307 Temporary Redirect", "",
                                            "Location: http://127.0.0.1:9/token\r\n")
                                    << "" << -1 << ""
                                    << "not understood";
    }
    void answers() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, accessToken);
        QFETCH(int, lifetime);
        CannedServer server(reply);
        QNetworkAccessManager network;
        QObject context;
        std::optional<FormReply> got;
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("refresh_token"), QStringLiteral("a+b&c=d"));
        postForm(network, server.url(), form, &context, [&got](const FormReply& r) { got = r; });
        QVERIFY(QTest::qWaitFor([&got] { return got.has_value(); }, 15000));
        // The form reaches the server with its '+' and '&' still the value's own.
        QVERIFY(server.request().endsWith("refresh_token=a%2Bb%26c%3Dd"));

        // Taken once and handed in, so the expected expiry can be compared exactly: for 3599 it is
        // this moment plus 3599 s, however long the test takes.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const TokenReply answer = tokenReplyFrom(*got, now);
        QCOMPARE(answer.ok(), !accessToken.isEmpty());
        QCOMPARE(answer.tokens.accessToken, accessToken);
        // A lifetime of -1 stands for "not said" and expects a null QDateTime, which differs from
        // a token that has already expired.
        QCOMPARE(answer.tokens.expires, lifetime < 0 ? QDateTime() : now.addSecs(lifetime));
        QTEST(answer.error, "error");
        QFETCH(QString, reasonHolds);
        QVERIFY2(answer.reason().contains(reasonHolds), qPrintable(answer.reason()));
    }

    void goneCallerHearsNothing() {
        CannedServer server(http("200 OK", R"({"access_token":"late"})"));
        QNetworkAccessManager network;
        bool called = false;
        {
            // The context stands for the caller and is destroyed at the end of this block, before
            // the event loop has run, so the reply can only arrive after it is gone. The flag
            // lives outside, so a late call would still be seen.
            QObject context;
            postForm(network, server.url(), {}, &context, [&called](const FormReply&) { called = true; });
        }
        // Runs the event loop long enough for the local server to answer; without it the flag
        // would be false simply because nothing had happened yet.
        QTest::qWait(300);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestTokenReply)
#include "tst_tokenreply.moc"
