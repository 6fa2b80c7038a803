// A token endpoint that never stops answering, over the real socket, plain and TLS: the POST
// refuses the answer after reading little of it, so what the sender got into the kernel stays
// small, and a sign-in waiting for it ends with its reason. Also that TLS proves the host.
#include "SignInRig.h"
#include "oauth2/FormPost.h"
#include "support/TestCertificates.h"

#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>

using namespace plsr;
using plsr::test::TestCertificates;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// What the client may take before it refuses: its own reads (the cap and a socket buffer) and
// what its kernel holds for it, with room to spare; Qt's network manager went past it.
constexpr qint64 kMostAccepted = kMiB / 2;

// Serves one connection from a thread of its own: once the request is in, a reply head and then
// a body without end, written as fast as the kernel takes it. Its send buffer is kept small, so
// what it counts as sent is what the client's side of the connection took (the client's kernel
// buffer included).
class EndlessSender : public QThread {
public:
    enum Framing { UntilClose, Chunked, HugeLength, Canned };

    EndlessSender(Framing framing, QString cert = {}, QString key = {}, QByteArray canned = {})
        : framing_(framing), cert_(std::move(cert)), key_(std::move(key)), canned_(std::move(canned)) {
        start();
        listening_.acquire();
    }
    ~EndlessSender() override { wait(); }

    QUrl url() const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/token")
                        .arg(cert_.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
                        .arg(port_.load()));
    }
    qint64 sent() const { return sent_.load(); }

protected:
    void run() override {
        QEventLoop loop;
        std::unique_ptr<QTcpServer> server;
        if (cert_.isEmpty()) {
            server = std::make_unique<QTcpServer>();
        } else {
            auto tls = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificateChain(QSslCertificate::fromPath(cert_));
            QFile keyFile(key_);
            keyFile.open(QIODevice::ReadOnly);
            config.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(config);
            // A handshake that fails never gives a pending connection: it ends the serving too.
            QObject::connect(tls.get(), &QSslServer::errorOccurred, &loop, &QEventLoop::quit);
            server = std::move(tls);
        }
        server->listen(QHostAddress::LocalHost);
        port_ = server->serverPort();
        QByteArray request;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit); // a client that never ends
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, &loop, [&] {
            QTcpSocket* socket = server->nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);
            const auto pump = [this, socket] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kMiB)
                    socket->write(block());
            };
            auto* tls = qobject_cast<QSslSocket*>(socket);
            if (tls)
                QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &loop, [this, pump](qint64 n) {
                    sent_ += n;
                    pump();
                });
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket, tls, pump] {
                const bool answered = request.contains("\r\n\r\n");
                request += socket->readAll();
                if (answered || !request.contains("\r\n\r\n"))
                    return;
                if (framing_ == Canned) {
                    socket->write(head());
                    return socket->disconnectFromHost();
                }
                if (tls) {
                    socket->write(head());
                    return pump();
                }
                sendUntilRefused(int(socket->socketDescriptor()));
                loop.quit();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        });
        listening_.release();
        loop.exec();
    }

private:
    // Plain: straight into the kernel with blocking sends, as fast as it takes them, until the
    // client closes (or stops reading for seconds).
    void sendUntilRefused(int descriptor) {
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        const timeval stalled{5, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
        const QByteArray first = head();
        if (::send(descriptor, first.constData(), size_t(first.size()), MSG_NOSIGNAL) != first.size())
            return;
        const QByteArray blocks = block().repeated(16);
        for (;;) {
            const ssize_t n = ::send(descriptor, blocks.constData(), size_t(blocks.size()), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent_ += n;
        }
    }

    QByteArray head() const {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (framing_ == Canned)
            return head + "Content-Length: " + QByteArray::number(canned_.size()) + "\r\n\r\n" + canned_;
        if (framing_ == Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        if (framing_ == HugeLength)
            head += "Content-Length: 100000000000\r\n";
        head += "\r\n";
        const QByteArray start = "{\"access_token\":\"";
        return head +
               (framing_ == Chunked ? QByteArray::number(start.size(), 16) + "\r\n" + start + "\r\n" : start);
    }
    QByteArray block() const {
        const QByteArray data(16 * 1024, 'a');
        return framing_ == Chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data;
    }

    Framing framing_;
    QString cert_, key_;
    QByteArray canned_;
    QSemaphore listening_;
    std::atomic<quint16> port_ = 0;
    std::atomic<qint64> sent_ = 0;
};

} // namespace

class TestFormPostBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
        // The tests' authority trusted in this process, as the system's are for a provider.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(certs_.caFile());
        QSslConfiguration::setDefaultConfiguration(config);
    }

    void endlessAnswerIsRefusedEarly_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("tls");
        QTest::newRow("until the close") << int(EndlessSender::UntilClose) << false;
        QTest::newRow("chunked") << int(EndlessSender::Chunked) << false;
        QTest::newRow("a length past the cap") << int(EndlessSender::HugeLength) << false;
        QTest::newRow("TLS, until the close") << int(EndlessSender::UntilClose) << true;
        QTest::newRow("TLS, chunked") << int(EndlessSender::Chunked) << true;
    }
    void endlessAnswerIsRefusedEarly() {
        QFETCH(int, framing);
        QFETCH(bool, tls);
        EndlessSender sender(EndlessSender::Framing(framing),
                             tls ? certs_.cert(TestCertificates::Pop) : QString(),
                             tls ? certs_.key(TestCertificates::Pop) : QString());
        QNetworkAccessManager network;
        QObject context;
        std::optional<FormReply> got;
        postForm(network, sender.url(), {}, &context, [&got](const FormReply& r) { got = r; });
        QVERIFY(QTest::qWaitFor([&got] { return got.has_value(); }, 10000));
        QVERIFY2(got->failure.contains(QLatin1String("too large")), qPrintable(got->failure));
        QVERIFY(got->json.isEmpty());
        QVERIFY(sender.wait(10000)); // the connection was closed, not left open
        QVERIFY2(sender.sent() < kMostAccepted, qPrintable(QString::number(sender.sent())));
    }

    void signInEndsWithItsReason() {
        plsr::test::SignInRig rig;
        QVERIFY(rig.start());
        EndlessSender sender(EndlessSender::UntilClose);
        OAuth2Provider provider = rig.provider();
        provider.tokenUrl = sender.url();
        rig.storeRefresh(QStringLiteral("rt-kept"));
        auto source = rig.source(provider);
        const std::optional<TokenOutcome> outcome = plsr::test::SignInRig::wait(*source, false, 10000);
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->kind, TokenOutcome::Kind::NotCompleted);
        QVERIFY2(outcome->reason.contains(QLatin1String("too large")), qPrintable(outcome->reason));
        QVERIFY(sender.wait(10000));
        QVERIFY2(sender.sent() < kMostAccepted, qPrintable(QString::number(sender.sent())));
    }

    // The answer is taken only from the host that was named, proved by a trusted certificate.
    void tlsProvesTheHost_data() {
        QTest::addColumn<int>("certificate");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("the host's own") << int(TestCertificates::Pop) << "at-tls";
        QTest::newRow("another host's") << int(TestCertificates::Other) << "";
    }
    void tlsProvesTheHost() {
        QFETCH(int, certificate);
        QFETCH(QString, accessToken);
        const auto server = TestCertificates::Server(certificate);
        EndlessSender sender(EndlessSender::Canned, certs_.cert(server), certs_.key(server),
                             "{\"access_token\":\"at-tls\",\"token_type\":\"Bearer\"}");
        QNetworkAccessManager network;
        QObject context;
        std::optional<FormReply> got;
        postForm(network, sender.url(), {}, &context, [&got](const FormReply& r) { got = r; });
        QVERIFY(QTest::qWaitFor([&got] { return got.has_value(); }, 10000));
        QCOMPARE(got->json.value(QLatin1String("access_token")).toString(), accessToken);
        QCOMPARE(got->failure.isEmpty(), !accessToken.isEmpty());
    }

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

QTEST_GUILESS_MAIN(TestFormPostBounds)
#include "tst_formpostbounds.moc"
