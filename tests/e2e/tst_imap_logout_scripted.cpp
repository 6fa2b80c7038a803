// A clean over IMAP through the real socket component, plain and TLS, against our server when it
// never answers LOGOUT: the expunges' answers made the deletions final, so the clean ends without
// waiting for that answer, and the LOGOUT still reaches the server; with rounds on, the check's
// session starts only after it.

#include "e2e/CleanRig.h"
#include "support/ScriptedImapServer.h"
#include "support/TestCertificates.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

class TestImapLogoutScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void endsWithoutLogoutsAnswer_data();
    void endsWithoutLogoutsAnswer();

private:
    QTemporaryDir folder_;
    TestCertificates certs_;
};

namespace {

// Far longer than the clean takes on loopback: an ending that waited for LOGOUT's answer comes
// only once this has passed, and as a failure.
constexpr int kReplyDeadlineMs = 4000;

qsizetype indexOf(const QByteArrayList& commands, const QByteArray& name, qsizetype from = 0) {
    for (qsizetype k = from; k < commands.size(); ++k)
        if (commands[k].mid(commands[k].indexOf(' ') + 1).startsWith(name))
            return k;
    return -1;
}

} // namespace

void TestImapLogoutScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

void TestImapLogoutScripted::endsWithoutLogoutsAnswer_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("uidplus");
    QTest::addColumn<RoundsMode>("rounds");
    QTest::newRow("plain, UIDPLUS") << false << true << RoundsMode::Off;
    QTest::newRow("TLS, UIDPLUS") << true << true << RoundsMode::Off;
    QTest::newRow("TLS, no UIDPLUS") << true << false << RoundsMode::Off;
    QTest::newRow("plain, rounds: the check follows") << false << true << RoundsMode::Auto;
    QTest::newRow("TLS, rounds: the check follows") << true << true << RoundsMode::Auto;
}

void TestImapLogoutScripted::endsWithoutLogoutsAnswer() {
    QFETCH(bool, tls);
    QFETCH(bool, uidplus);
    QFETCH(RoundsMode, rounds);
    ScriptedImapServer server;
    server.speakPlainImap();
    if (!uidplus)
        server.withoutUidplus();
    server.silentAtLogout();
    server.addMessages(5);
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.implicitTls();
    }
    QVERIFY(server.listen());
    CleanRig r(QStringLiteral("%1://bob@127.0.0.1:%2")
                   .arg(tls ? QStringLiteral("imaps") : QStringLiteral("imap"))
                   .arg(server.port()),
               QStringLiteral("secret"), 110, false);
    r.state.Rounds = rounds;
    r.state.Security = tls ? SecurityMode::Auto : SecurityMode::None;
    r.state.CAFile = certs_.caFile();
    r.instantWaits();
    r.socket.setReplyTimeoutLimit(kReplyDeadlineMs);
    QElapsedTimer clock;
    clock.start();
    r.session.start();
    QTRY_VERIFY_WITH_TIMEOUT(!r.window.outcomes.isEmpty(), 3 * kReplyDeadlineMs);
    const qint64 endedMs = clock.elapsed();
    QVERIFY(r.waitForButton());

    QCOMPARE(r.window.outcomes.size(), 1);
    const CleanOutcome& o = r.window.outcomes[0];
    QCOMPARE(o.end, CleanEnd::Deleted);
    QCOMPARE(o.marked, 5);
    QCOMPARE(o.refused, 0);
    QCOMPARE(r.window.boxes, QStringList{"information All message(s) have been deleted."});
    QVERIFY2(endedMs < kReplyDeadlineMs / 2, QByteArray::number(endedMs).constData());
    QCOMPARE(server.allMail(), 0);
    // The close delivered it: the server has it although the clean was over before it came.
    QTRY_VERIFY2_WITH_TIMEOUT(indexOf(server.commands(), "LOGOUT") >= 0,
                              server.commands().join(" | ").constData(), kReplyDeadlineMs);
    const QByteArrayList& commands = server.commands();
    const qsizetype login = indexOf(commands, "LOGIN");
    const qsizetype logout = indexOf(commands, "LOGOUT");
    const qsizetype checkLogin = indexOf(commands, "LOGIN", login + 1);
    const qsizetype nextLogout = indexOf(commands, "LOGOUT", logout + 1);
    QVERIFY(login >= 0 && logout > login);
    // Said once: the check, if any, logs in again only once the deleting session is over.
    QCOMPARE(checkLogin >= 0, rounds != RoundsMode::Off);
    if (checkLogin >= 0)
        QVERIFY2(checkLogin > logout && (nextLogout < 0 || nextLogout > checkLogin),
                 commands.join(" | ").constData());
    else
        QCOMPARE(nextLogout, qsizetype(-1));
}

QTEST_GUILESS_MAIN(TestImapLogoutScripted)
#include "tst_imap_logout_scripted.moc"
