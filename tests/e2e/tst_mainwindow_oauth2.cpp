// The real window against a real Dovecot whose oauth2 passdb asks our test authorization
// server: an empty password signs in through the desktop's browser (the test browser behind the
// shell opener) and the clean empties the mailbox; a typed app password still logs in with
// USER/PASS and opens no browser. No token lands in plsr.ini or on the status line.

#include "GuiTestMain.h"
#include "e2e/BoxAnswerer.h"
#include "platform/gui/ShellOpen.h"
#include "platform/gui/StatusBar.h"
#include "support/DovecotServer.h"
#include "support/TestAuthorizationServer.h"
#include "support/TestBrowser.h"
#include "uSelect.h"
#include "uUtama.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

using namespace plsr;
using namespace plsr::test;

class TestMainWindowOAuth2 : public QObject {
    Q_OBJECT

private:
    TestAuthorizationServer authorization_;
    DovecotServer pop_;

private slots:
    // The authorization server listens first, because Dovecot must be given its introspection
    // address before it starts.
    void initTestCase() {
        QVERIFY(authorization_.listen());
        pop_.enableOAuth2(authorization_.introspectionUrl().toString());
        QVERIFY2(pop_.start(), qPrintable(pop_.errorString()));
    }
    void cleanupTestCase() { pop_.stop(); }

    void cleanThroughTheWindow_data() {
        // The password alone picks the path: an empty field leads to the browser, while the other
        // row types the very password that the user is created with.
        QTest::addColumn<QString>("password");
        QTest::newRow("empty: OAuth2") << "";
        QTest::newRow("app password: USER/PASS") << "app pass";
    }
    void cleanThroughTheWindow() {
        QFETCH(QString, password);
        // Dovecot outlives a row, so each row gets its own mailbox: "win1" for the empty password,
        // "win2" for the typed one.
        const QString user = QStringLiteral("win%1").arg(password.isEmpty() ? 1 : 2);
        QVERIFY(pop_.addUser(user, QStringLiteral("app pass")));
        QVERIFY(pop_.addMessages(user, 3));
        authorization_.signInAs(user);

        QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("plsr.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The port fills %1 first; the three strings then fill %2 to %4 in a single pass, so a
            // percent escape inside one address is not taken for a placeholder. The group name
            // carries the same host as the account typed below.
            file.write(QStringLiteral(
                           "[settings]\nNeedConfirm=1\nPort=%1\nLastPOP=\nRounds=off\n[OAuth2 127.0.0.1]\n"
                           "AuthorizeUrl=%2\nTokenUrl=%3\nClientId=%4\n")
                           .arg(pop_.port())
                           .arg(authorization_.authorizeUrl().toString(),
                                authorization_.tokenUrl().toString(), authorization_.clientId())
                           .toUtf8());
        }

        TestBrowser browser;
        QStringList statusAtOpen;
        CleanState state;
        auto* window = new TMainForm(state, folder.path() + QLatin1Char('/'));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Turns null when closing deletes the window, which lets the end of the test wait for
        // that.
        QPointer<TMainForm> alive(window);
        // The status is noted before the browser opens, so it shows what the user reads at that
        // moment. The lambda refers to locals of this row and must not stay installed after them.
        const ShellOpener previous = setShellOpener([&](const QString& target) {
            statusAtOpen << window->sbStatus->panelText();
            browser.open(QUrl::fromEncoded(target.toLatin1()));
            return true;
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::keyClicks(window->ePOPAcc, user + QStringLiteral("@127.0.0.1"));
        QTest::keyClicks(window->ePsw, password);
        BoxAnswerer answerer(Qt::Key_Return);
        // Sampled: enough to catch a token that stays on the line.
        QStringList statusLines;
        QTimer watch;
        // Only changes are kept: samples A, A, B, A are stored as A, B, A.
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString text = window->sbStatus->panelText();
            if (statusLines.isEmpty() || statusLines.constLast() != text)
                statusLines << text;
        });
        watch.start(5);
        QTest::mouseClick(window->btnClean, Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 30000);
        setShellOpener(previous);
        QCOMPARE(answerer.seen,
                 QStringList({QStringLiteral("Confirm: Are you sure to empty '%1' mailbox ?").arg(user),
                              "Information: All message(s) have been deleted."}));
        // POP3 removes messages when a session ends with QUIT, so the count waits until no session
        // is left.
        QVERIFY(pop_.waitForSessionsToEnd());
        QCOMPARE(pop_.messageCount(user), 0);
        if (password.isEmpty()) {
            // Comparing the whole list also proves that the browser was opened exactly once.
            QCOMPARE(statusAtOpen, QStringList{"Signing in with the browser"});
            QVERIFY(browser.page().contains("close this window"));
        } else {
            QVERIFY(statusAtOpen.isEmpty());
        }
        QTRY_VERIFY(window->btnClean->isEnabled());
        // The sampler reads the window: it stops before the window goes.
        watch.stop();
        window->close();
        QTRY_VERIFY(!alive);
        // Read only after the window is gone, so that whatever it saves on closing is searched
        // too.
        QFile raw(ini);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray saved = raw.readAll();
        for (const QString& secret :
             authorization_.issuedAccessTokens() + authorization_.issuedRefreshTokens()) {
            QVERIFY(!saved.contains(secret.toUtf8()));
            for (const QString& line : statusLines)
                QVERIFY(!line.contains(secret));
        }
        QVERIFY(!saved.contains("app pass"));
    }

    // "Select Messages" with an empty password signs in as a clean does, and reads the list with
    // the token; the sign-in of the main window is the one used, not a copy of it.
    void selectWindowSignsIn() {
        const QString user = QStringLiteral("sel1");
        QVERIFY(pop_.addUser(user, QStringLiteral("app pass")));
        QVERIFY(pop_.addMessages(user, 3));
        authorization_.signInAs(user);
        QTemporaryDir folder;
        {
            QFile file(folder.filePath(QStringLiteral("plsr.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("[settings]\nPort=%1\nLastPOP=\n[OAuth2 127.0.0.1]\nAuthorizeUrl=%2\n"
                                      "TokenUrl=%3\nClientId=%4\n")
                           .arg(pop_.port())
                           .arg(authorization_.authorizeUrl().toString(),
                                authorization_.tokenUrl().toString(), authorization_.clientId())
                           .toUtf8());
        }
        TestBrowser browser;
        int opened = 0;
        const ShellOpener previous = setShellOpener([&](const QString& target) {
            ++opened;
            browser.open(QUrl::fromEncoded(target.toLatin1()));
            return true;
        });
        CleanState state;
        TMainForm window(state, folder.path() + QLatin1Char('/'));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClicks(window.ePOPAcc, user + QStringLiteral("@127.0.0.1"));
        BoxAnswerer answerer(Qt::Key_Return);
        // The Select window waits for the choice in a loop of its own: it is looked at from there.
        int rows = 0;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            TSelectForm* select = window.selectForm();
            if (select && select->tvMessages->model() && select->tvMessages->model()->rowCount() == 3) {
                rows = 3;
                look.stop();
                select->close();
            }
        });
        look.start(20);
        window.SelectMessages1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rows, 3, 30000);
        setShellOpener(previous);
        QCOMPARE(opened, 1);
        QCOMPARE(answerer.seen, QStringList());
        QVERIFY(window.btnClean->isEnabled());
        window.close();
        QVERIFY(pop_.waitForSessionsToEnd());
        QCOMPARE(pop_.messageCount(user), 3); // reading the list deletes nothing
    }
};

PLSR_GUI_TEST_MAIN(TestMainWindowOAuth2)
#include "tst_mainwindow_oauth2.moc"
