// What a flooding IMAP server makes the engine hold, over the real socket, plain and TLS: a line
// that never ends is held as it comes (and counted in what the engine says it keeps), up to the
// cap a line may reach; past it the clean ends as an unexpected reply, and once the clean is over
// nothing of it is kept.

#include "clean/imap/ImapFramer.h"
#include "e2e/CleanRig.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestImapFloodScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aFloodIsHeldBoundedAndLetGo_data();
    void aFloodIsHeldBoundedAndLetGo();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestImapFloodScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestImapFloodScripted::aFloodIsHeldBoundedAndLetGo_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("flood");
    QTest::addColumn<int>("end");
    // Under the cap: all of it is held until the reply deadline gives up on the server.
    QTest::newRow("plain, 3 MiB, then silence") << false << qint64(3 << 20) << int(CleanEnd::SocketFailure);
    QTest::newRow("TLS, 3 MiB, then silence") << true << qint64(3 << 20) << int(CleanEnd::SocketFailure);
    QTest::newRow("plain, past the line cap")
        << false << qint64(ImapFramer::MaxLineBytes + (2 << 20)) << int(CleanEnd::UnexpectedReply);
}

void TestImapFloodScripted::aFloodIsHeldBoundedAndLetGo() {
    QFETCH(bool, tls);
    QFETCH(qint64, flood);
    QFETCH(int, end);
    ScriptedImapServer server;
    server.floodAfterGreeting(flood);
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    QVERIFY(server.listen());
    CleanRig r(QStringLiteral("%1://bob@127.0.0.1:%2")
                   .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                   .arg(server.port()),
               QStringLiteral("secret"), 110, false);
    r.state.Rounds = RoundsMode::Off;
    r.state.Security = tls ? SecurityMode::Auto : SecurityMode::None;
    r.state.CAFile = certs_.caFile();
    r.socket.setReplyTimeoutLimit(1500);
    qsizetype mostHeld = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { mostHeld = std::max(mostHeld, r.engine.bufferedBytes()); });
    look.start(1);
    QVERIFY(r.clean(20000));
    look.stop();
    QCOMPARE(r.window.outcomes.size(), 1);
    QCOMPARE(int(r.window.outcomes[0].end), end);
    // Held as it came: all of a flood under the cap was seen at once ("* OK " and the line).
    if (flood < ImapFramer::MaxLineBytes)
        QCOMPARE(mostHeld, qsizetype(flood + 5));
    else
        QVERIFY2(mostHeld > (1 << 20) && mostHeld <= ImapFramer::MaxResponseBytes,
                 qPrintable(QString::number(mostHeld)));
    QCOMPARE(r.engine.bufferedBytes(), qsizetype(0));
}

QTEST_GUILESS_MAIN(TestImapFloodScripted)
#include "tst_imap_flood_scripted.moc"
