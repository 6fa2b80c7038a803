// The real program's window empties a real Dovecot mailbox: the account and password typed into
// the fields, the button clicked, each real box answered from the keyboard as a user would, and
// the account that was typed found in plsr.ini once the window has closed, among the recent ones
// too; and a certificate that is not trusted, with the box pointing to the settings window.

#include "GuiTestMain.h"
#include "e2e/BoxAnswerer.h"
#include "platform/core/IniFile.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"
#include "support/TestCertificates.h"
#include "uUtama.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

class TestMainWindowDovecot : public QObject {
    Q_OBJECT
private slots:
    void cleanThroughTheWindow();
    void anUntrustedCertificatePointsToTheCaFile();
    void bigPipelinedCleanOverTls_data();
    void bigPipelinedCleanOverTls();
};

void TestMainWindowDovecot::cleanThroughTheWindow() {
    DovecotServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.addUser(QStringLiteral("alice"), QStringLiteral("s3cret pw")));
    QVERIFY(server.addMessages(QStringLiteral("alice"), 3));

    // The program's folder, with the server's port in the settings as a user would set it.
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("plsr.ini"));
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[settings]\nNeedConfirm=1\nPort=" + QByteArray::number(server.port()) + "\nLastPOP=\n");
    }

    CleanState state;
    auto* window = new TMainForm(state, folder.path() + QLatin1Char('/'));
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TMainForm> alive(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(state.POPPort, qint32(server.port()));

    QTest::keyClicks(window->ePOPAcc, QStringLiteral("alice@127.0.0.1"));
    QTest::keyClicks(window->ePsw, QStringLiteral("s3cret pw"));
    BoxAnswerer answerer(Qt::Key_Return); // Enter: "&Yes" to confirm, "OK" to the rest
    // The final box claims the messages are gone: by then they must be.
    int leftAtFinalBox = -1;
    answerer.onBox = [&](const QString& box) {
        if (box.startsWith(QLatin1String("Information")))
            leftAtFinalBox = server.messageCount(QStringLiteral("alice"));
    };
    QTest::mouseClick(window->btnClean, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 30000);
    QCOMPARE(answerer.seen, QStringList({"Confirm: Are you sure to empty 'alice' mailbox ?",
                                         "Information: All message(s) have been deleted."}));
    QCOMPARE(leftAtFinalBox, 0);
    QTRY_VERIFY(window->btnClean->isEnabled());

    window->close();
    QTRY_VERIFY(!alive);
    TIniFile settings(ini);
    QCOMPARE(settings.ReadString(QStringLiteral("settings"), QStringLiteral("LastPOP"), QString()),
             QStringLiteral("alice@127.0.0.1"));
    QCOMPARE(settings.ReadInteger(QStringLiteral("settings"), QStringLiteral("Port"), 0),
             qint32(server.port()));
    QCOMPARE(settings.ReadString(QStringLiteral("settings"), QStringLiteral("Accounts"), QString()),
             QStringLiteral("alice@127.0.0.1"));
    QFile raw(ini);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains("s3cret"));
}

void TestMainWindowDovecot::anUntrustedCertificatePointsToTheCaFile() {
    QTemporaryDir folder;
    TestCertificates certs;
    QVERIFY2(certs.make(folder.path()), qPrintable(certs.errorString()));
    DovecotServer server;
    server.enableTls(certs, TestCertificates::Pop);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.addUser(QStringLiteral("dave"), QStringLiteral("secret")));
    QVERIFY(server.addMessages(QStringLiteral("dave"), 2));
    {
        // No CAFile: the tests' own authority is trusted by nothing.
        QFile file(folder.filePath(QStringLiteral("plsr.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[settings]\nSecurity=tls\n");
    }
    CleanState state;
    TMainForm window(state, folder.path() + QLatin1Char('/'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(window.ePOPAcc, QStringLiteral("dave@127.0.0.1:") + QString::number(server.tlsPort()));
    QTest::keyClicks(window.ePsw, QStringLiteral("secret"));
    BoxAnswerer answerer(Qt::Key_Return);
    QTest::mouseClick(window.btnClean, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 30000);
    const QStringList lines = answerer.seen.first().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Error: The server's certificate is not trusted !!"));
    QVERIFY(!lines[1].isEmpty()); // the TLS library's reason
    QCOMPARE(
        lines[2],
        QStringLiteral("The CA file under Program, Settings names further authorities to trust, such as a "
                       "company's own."));
    QTRY_VERIFY(window.btnClean->isEnabled());
    QCOMPARE(server.messageCount(QStringLiteral("dave")), 2);
    // Nothing was logged in with, so nothing joins the recent accounts.
    QVERIFY(!TIniFile(folder.filePath(QStringLiteral("plsr.ini")))
                 .ReadString(QStringLiteral("settings"), QStringLiteral("Accounts"), QString())
                 .contains(QLatin1String("dave")));
}

void TestMainWindowDovecot::bigPipelinedCleanOverTls_data() {
    addDelayRows();
}

// Thousands of replies decrypted while the window's read handler flushes the next batch, the
// confirmation and the final box shown by the real window: every reply is taken, to the end.
void TestMainWindowDovecot::bigPipelinedCleanOverTls() {
    QFETCH(int, delayMs);
    constexpr int messages = 20000;
    QTemporaryDir folder;
    TestCertificates certs;
    QVERIFY2(certs.make(folder.path()), qPrintable(certs.errorString()));
    DovecotServer server;
    server.enableTls(certs, TestCertificates::Pop); // the window connects to the address
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.addUser(QStringLiteral("carol"), QStringLiteral("secret")));
    QVERIFY(server.addMessages(QStringLiteral("carol"), messages));
    quint16 port = server.tlsPort();
    LatencyProxy proxy;
    QVERIFY2(proxy.standIn(port, delayMs), qPrintable(proxy.errorString()));
    {
        QFile file(folder.filePath(QStringLiteral("plsr.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[settings]\nNeedConfirm=1\nPort=110\nLastPOP=\nSecurity=tls\nCAFile=" +
                   certs.caFile().toUtf8() + "\n");
    }

    CleanState state;
    TMainForm window(state, folder.path() + QLatin1Char('/'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(window.ePOPAcc, QStringLiteral("carol@127.0.0.1:") + QString::number(port));
    QTest::keyClicks(window.ePsw, QStringLiteral("secret"));
    BoxAnswerer answerer(Qt::Key_Return);
    int leftAtFinalBox = -1;
    answerer.onBox = [&](const QString& box) {
        if (box.startsWith(QLatin1String("Information")))
            leftAtFinalBox = server.messageCount(QStringLiteral("carol"));
    };
    QTest::mouseClick(window.btnClean, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 120000);
    QCOMPARE(answerer.seen, QStringList({"Confirm: Are you sure to empty 'carol' mailbox ?",
                                         "Information: All message(s) have been deleted."}));
    QCOMPARE(leftAtFinalBox, 0);
    QTRY_VERIFY(window.btnClean->isEnabled());
}

PLSR_GUI_TEST_MAIN(TestMainWindowDovecot)
#include "tst_mainwindow_dovecot.moc"
