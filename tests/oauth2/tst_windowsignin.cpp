// The window's sign-in: an empty password for a host with a provider signs in through the
// desktop's browser and starts the clean with the token; everything else is the clean as before.
// Each failure has its box, and no token shows in the status line, a box or plsr.ini.
#include "GuiTestMain.h"
#include "WindowSignIn.h"
#include "clean/BoxTexts.h"
#include "clean/WindowDouble.h"
#include "platform/core/FileContent.h"
#include "platform/gui/ShellOpen.h"
#include "support/TestAuthorizationServer.h"
#include "support/TestBrowser.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

// Drives a WindowSignIn against a test authorization server, with a window double that records
// what it is told and a shell opener that passes the address on to a test browser. A test calls
// takes(), which either declines at once or starts a sign-in that goes on in the event loop;
// waitForEnd() runs that loop, and then started_, opened_ and window_ show what came of it.
// Server, browser and settings folder last for the whole run, while init() makes a new window and
// WindowSignIn, so that no test begins with a token an earlier one obtained.
class TestWindowSignIn : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TestAuthorizationServer server_;
    TestBrowser browser_;
    ShellOpener previousOpener_;
    // Every address given to the opener, recorded even when browserOpens_ makes it report failure.
    QStringList opened_;
    CleanState state_;
    WindowDouble window_;
    QList<CleanRequest> started_;
    // Declared after state_ and window_, which it is built with, so that it is destroyed before
    // them.
    std::unique_ptr<WindowSignIn> signIn_;
    bool browserOpens_ = true;   // the desktop has a browser
    bool browserSignsIn_ = true; // and the user signs in there at once

    QString iniPath() const { return dir_.filePath(QStringLiteral("plsr.ini")); }
    // An empty clientId still writes the line "ClientId=". The three texts go into one arg() call,
    // which fills all places in a single pass, so a percent sign in an address is not taken for a
    // place marker.
    QByteArray iniFor(const QString& clientId) const {
        return QStringLiteral(
                   "[settings]\nLastPOP=bob@pop.example.test\n[OAuth2 pop.example.test]\nAuthorizeUrl=%1\n"
                   "TokenUrl=%2\nClientId=%3\nScope=pop\n")
            .arg(server_.authorizeUrl().toString(), server_.tokenUrl().toString(), clientId)
            .toUtf8();
    }

    // The credential reads window_.password when it is called, not when the request is made. The
    // result tells whether the sign-in took the request; true does not mean that it has succeeded.
    bool takes(const QString& account, const QString& password) {
        window_.account = account;
        window_.password = password;
        CleanRequest request;
        request.account = account;
        request.credential = [this] { return window_.password; };
        return signIn_->takes(request);
    }
    // True as soon as no sign-in is running, also after a failed one, so callers must still check
    // the outcome; false after 15 seconds.
    bool waitForEnd() {
        return QTest::qWaitFor([this] { return !signIn_->signingIn(); }, 15000);
    }

private slots:
    void initTestCase() {
        QVERIFY(server_.listen());
        server_.signInAs(QStringLiteral("bob"));
        state_.AppFolder = dir_.path() + u'/';
        previousOpener_ = setShellOpener([this](const QString& target) {
            opened_ << target;
            if (!browserOpens_)
                return false;
            // With browserSignsIn_ off the opener reports success but nobody visits the page,
            // which keeps the sign-in pending for the dialog tests.
            if (browserSignsIn_)
                browser_.open(QUrl::fromEncoded(target.toLatin1()));
            return true;
        });
    }
    // The opener installed above captures this object, so it must not stay in place after the
    // tests.
    void cleanupTestCase() { setShellOpener(previousOpener_); }

    void init() {
        // Written anew each time because failuresHaveTheirBox() replaces the file with another
        // client id.
        QVERIFY(writeFile(iniPath(), iniFor(server_.clientId())));
        window_ = WindowDouble();
        started_.clear();
        opened_.clear();
        signIn_ = std::make_unique<WindowSignIn>(state_, window_, nullptr,
                                                 [this](CleanRequest request) { started_ << request; });
        // Takes back the refusal that a row of failuresHaveTheirBox() may have set; the server is
        // shared, so later sign-ins would fail too.
        server_.refuseSignIn({});
        browserOpens_ = true;
        browserSignsIn_ = true;
    }

    void emptyPasswordSignsInThenCleans() {
        const QByteArray ini = iniFor(server_.clientId());
        // The spaces around the account must not keep its host from matching the section in the
        // settings file.
        QVERIFY(takes(QStringLiteral(" bob@pop.example.test "), QString()));
        QVERIFY(waitForEnd());
        QCOMPARE(opened_.size(), 1);
        QVERIFY(opened_[0].startsWith(server_.authorizeUrl().toString()));
        QCOMPARE(window_.statusTexts(), QStringList{SigningInWithBrowser});
        QVERIFY(window_.boxes.isEmpty());
        QCOMPARE(started_.size(), 1);
        const CleanRequest& request = started_[0];
        QCOMPARE(request.credentialKind, CredentialKind::AccessToken);
        // Asking the server whose token this is proves that the credential is now the issued token
        // and no longer the window's empty password.
        QCOMPARE(server_.userOfAccessToken(request.credential()), "bob");
        QVERIFY(request.renewCredential);
        // The button stays off: the clean takes over from here.
        QCOMPARE(window_.log.filter(QStringLiteral("enable")), QStringList{"enable 0"});

        // A second clean uses the token it holds.
        QVERIFY(takes(QStringLiteral("bob@pop.example.test"), QString()));
        QVERIFY(waitForEnd());
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(started_.size(), 2);

        QCOMPARE(contentOf(iniPath()), ini);
        // The server's lists cover all tokens it has issued so far, refresh tokens included, and
        // the log is searched as one text.
        for (const QString& secret : server_.issuedAccessTokens() + server_.issuedRefreshTokens()) {
            QVERIFY(!window_.log.join('\n').contains(secret));
            QVERIFY(!contentOf(iniPath()).contains(secret.toUtf8()));
        }
    }

    // A token held for POP3 is not offered for IMAP (Microsoft grants them under different
    // scopes): the first IMAP clean signs in again, the next uses the token it got.
    void aTokenIsHeldPerProtocol() {
        QVERIFY(takes(QStringLiteral("bob@pop.example.test"), QString()));
        QVERIFY(waitForEnd());
        QCOMPARE(opened_.size(), 1);
        QVERIFY(takes(QStringLiteral("imap://bob@pop.example.test"), QString()));
        QVERIFY(waitForEnd());
        QCOMPARE(opened_.size(), 2);
        QVERIFY(takes(QStringLiteral("imap://bob@pop.example.test"), QString()));
        QVERIFY(waitForEnd());
        QCOMPARE(opened_.size(), 2);
        QCOMPARE(started_.size(), 3);
        // The addresses opened go 1, 2, 2 over the three cleans: the second got a token of its own
        // for IMAP, and the third reuses that one.
        QVERIFY(started_[1].credential() != started_[0].credential());
        QCOMPARE(started_[2].credential(), started_[1].credential());
    }

    // Each row lacks one condition: the password is not empty, pop.other.test has no section in
    // the file, or there is no user and host to split at the @. Two spaces count as no account.
    void notForOAuth2_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("password typed") << "bob@pop.example.test"
                                        << "app-password";
        QTest::newRow("no provider") << "bob@pop.other.test"
                                     << "";
        QTest::newRow("no @") << "pop.example.test"
                              << "";
        QTest::newRow("no account") << "  "
                                    << "";
    }
    void notForOAuth2() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QVERIFY(!takes(account, password));
        // Declining must leave the window untouched, without even a status text or a disabled
        // button, since the ordinary clean follows.
        QVERIFY(window_.log.isEmpty());
        QVERIFY(opened_.isEmpty());
    }

    void failuresHaveTheirBox_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("box");
        // The file has no section for pop.gmail.com, so the provider comes from the program
        // itself. The client id "x" stands under pop.example.test and must not be used for another
        // host.
        QTest::newRow("built in, no client id") << "bob@pop.gmail.com"
                                                << "x"
                                                << "" << box::SignInNeedsClientId.toString();
        QTest::newRow("own, no client id") << "bob@pop.example.test"
                                           << ""
                                           << "" << box::SignInNeedsClientId.toString();
        QTest::newRow("provider's error")
            << "bob@pop.example.test"
            << "plsr-test-client"
            << "The administrator must approve Pelsaran"
            << box::SignInNotCompletedBecause.toString().arg("The administrator must approve Pelsaran");
    }
    void failuresHaveTheirBox() {
        QFETCH(QString, account);
        QFETCH(QString, clientId);
        QFETCH(QString, refusal);
        // This replaces the file after init() has built signIn_, so the test relies on the
        // settings being read no earlier than takes().
        QVERIFY(writeFile(iniPath(), iniFor(clientId)));
        if (!refusal.isEmpty())
            server_.refuseSignIn(QStringLiteral("access_denied"), refusal);
        QVERIFY(takes(account, QString()));
        QVERIFY(waitForEnd());
        QFETCH(QString, box);
        QCOMPARE(window_.boxes, QStringList{QStringLiteral("error ") + box});
        QVERIFY(started_.isEmpty());
        // Unlike after a success, no clean takes over, so the button has to be on again and the
        // status line empty.
        QVERIFY(window_.cleanEnabled);
        QVERIFY(window_.status.isEmpty());
    }

    // While the user signs in, the dialog shows the address to copy, the time left and Cancel;
    // it goes once the sign-in has ended.
    void theDialogFollowsTheSignIn_data() {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("explains");
        QTest::newRow("the browser opens")
            << true << "Sign in with your browser. It was sent to this address:";
        QTest::newRow("no browser")
            << false << "No browser could be opened. Open this address in a browser to sign in:";
    }
    void theDialogFollowsTheSignIn() {
        QFETCH(bool, opens);
        browserOpens_ = opens;
        browserSignsIn_ = false;
        QVERIFY(takes(QStringLiteral("bob@pop.example.test"), QString()));
        // The dialog need not exist yet when takes() returns, so this polls while events are
        // handled.
        QTRY_VERIFY(signIn_->signInDialog() && signIn_->signInDialog()->isVisible());
        // The reference is used again after the sign-in has ended, so the dialog may be hidden
        // then but not deleted.
        SignInDialog& dialog = *signIn_->signInDialog();
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(dialog.eAddress->text(), opened_[0]);
        QVERIFY(dialog.eAddress->isReadOnly());
        QTEST(dialog.lblExplain->text(), "explains");
        // A desktop without a browser gets no box over the dialog: the dialog says it.
        QVERIFY(window_.boxes.isEmpty());
        QTest::mouseClick(dialog.btnCopy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), opened_[0]);
        // Five minutes from the start, counted down by the second.
        const QString left = dialog.lblTimeLeft->text();
        // A second may pass between the start and this check, hence two accepted texts.
        QVERIFY2(left == QLatin1String("Time left: 5:00") || left == QLatin1String("Time left: 4:59"),
                 qPrintable(left));

        // The address still signs in, opened by hand.
        browser_.open(QUrl::fromEncoded(opened_[0].toLatin1()));
        QVERIFY(waitForEnd());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(started_.size(), 1);
    }

    void cancelInTheDialog() {
        browserSignsIn_ = false;
        QVERIFY(takes(QStringLiteral("bob@pop.example.test"), QString()));
        QTRY_VERIFY(signIn_->signInDialog() && signIn_->signInDialog()->isVisible());
        QTest::mouseClick(signIn_->signInDialog()->btnCancel, Qt::LeftButton);
        // Checked without waiting: the click itself must end the sign-in before it returns.
        QVERIFY(!signIn_->signingIn());
        QVERIFY(!signIn_->signInDialog()->isVisible());
        QVERIFY(started_.isEmpty());
        QVERIFY(window_.boxes.isEmpty());
        QVERIFY(window_.cleanEnabled);
        QVERIFY(window_.status.isEmpty());
    }

    void stopWhileSigningIn() {
        // The server counts over all tests, so only the difference from here on tells anything.
        const int exchanges = server_.tokenRequests(QStringLiteral("authorization_code"));
        QVERIFY(takes(QStringLiteral("bob@pop.example.test"), QString()));
        // The browser was told to sign in, but the event loop has not run since, so the sign-in is
        // still open when cancel() comes.
        QVERIFY(signIn_->signingIn());
        signIn_->cancel();
        // The user finishes in the browser after all: nobody listens any more.
        QVERIFY(browser_.waitForPage());
        // Zero instead of an HTTP status: the browser's last request got no answer.
        QCOMPARE(browser_.status(), 0);
        QCOMPARE(server_.tokenRequests(QStringLiteral("authorization_code")), exchanges);
        QVERIFY(started_.isEmpty());
        QVERIFY(window_.boxes.isEmpty());
        QVERIFY(window_.cleanEnabled);
        QVERIFY(window_.status.isEmpty());
    }
};

PLSR_GUI_TEST_MAIN(TestWindowSignIn)
#include "tst_windowsignin.moc"
