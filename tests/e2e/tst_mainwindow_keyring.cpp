// "&Remember Password" in the real window, against a scripted server and a private
// gnome-keyring: a password the server accepted is kept under the account, filled in when that
// account is typed, and gone once the server refuses it; with the option off nothing is kept;
// and the password is never in plsr.ini.

#include "GuiTestMain.h"
#include "e2e/BoxAnswerer.h"
#include "platform/core/MemorySecretStore.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "support/PrivateKeyring.h"
#include "support/ScriptedPop3Server.h"
#include "support/SecretStoreWait.h"
#include "uUtama.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

namespace {

const QString Account = QStringLiteral("carol@127.0.0.1");
const std::optional<QString> Nothing = std::nullopt;

std::optional<QString> some(const char* text) {
    return QString::fromUtf8(text);
}

// The window with the server's port and the option as the settings file gives them, and the
// keyring as its store.
struct KeyringWindow {
    QTemporaryDir folder;
    CleanState state;
    std::unique_ptr<TMainForm> form;

    KeyringWindow(quint16 port, bool remember, std::shared_ptr<SecretStore> store,
                  const QString& lastAccount = QString()) {
        QFile file(iniPath());
        if (file.open(QIODevice::WriteOnly))
            file.write("[settings]\nNeedConfirm=1\nPort=" + QByteArray::number(port) + "\nLastPOP=" +
                       lastAccount.toUtf8() + "\n" + (remember ? "RememberPassword=1\n" : ""));
        file.close();
        form = std::make_unique<TMainForm>(state, folder.path() + u'/');
        form->setSecretStore(std::move(store));
    }

    QString iniPath() const { return folder.filePath(QStringLiteral("plsr.ini")); }
    QByteArray ini() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool show() {
        form->show();
        QApplication::setActiveWindow(form.get());
        return QTest::qWaitForWindowActive(form.get());
    }
};

// A server that knows no CAPA, so that the default settings go on in plain text; the password
// `sent` is answered with `reply`, and an accepted login finds the mailbox empty.
void playLogin(ScriptedPop3Server& server, const QByteArray& sent, bool accepted) {
    server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("HELO carol")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS " + sent);
    if (accepted)
        server.send("+OK Logged in.").expectLine("CAPA").send("-ERR").expectLine("STAT").send("+OK 0 0");
    else
        server.send("-ERR [AUTH] Authentication failed.");
    server.closeNormally();
}

// A keyring that answers, and refuses every write: as one whose prompt was cancelled.
class RefusingStore final : public SecretStore {
public:
    bool persistent() const override { return true; }
    QString whyNotPersistent() const override { return {}; }
    void read(const QString&, ReadDone done) override { done(std::nullopt); }
    void write(const QString&, const QString&, WriteDone done) override {
        ++writes;
        done(false);
    }
    void remove(const QString&, WriteDone done) override { done(true); }
    int writes = 0;
};

// Counts what is asked of it, and keeps nothing.
class CountingStore final : public SecretStore {
public:
    bool persistent() const override { return true; }
    QString whyNotPersistent() const override { return {}; }
    void read(const QString&, ReadDone done) override {
        ++asked;
        done(std::nullopt);
    }
    void write(const QString&, const QString&, WriteDone done) override {
        ++asked;
        done(true);
    }
    void remove(const QString&, WriteDone done) override {
        ++asked;
        done(true);
    }
    int asked = 0;
};

} // namespace

class TestMainWindowKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void afterTheLogin_data();
    void afterTheLogin();
    void filledIn_data();
    void filledIn();
    void turnedOffForgetsTheAccountInTheField();
    void greyedWithoutKeyring();
    void refusedInALaterSessionStaysRemembered();
    void aKeyringThatWillNotKeepIsToldOnce();
    void theKeyringIsAskedOnlyWithTheOptionOn_data();
    void theKeyringIsAskedOnlyWithTheOptionOn();

private:
    PrivateKeyring keyring_;
    std::shared_ptr<SecretStore> store_;
};

void TestMainWindowKeyring::initTestCase() {
    QVERIFY2(keyring_.start(), qPrintable(keyring_.errorString()));
    keyring_.useInThisProcess();
    store_ = std::make_shared<KeyringSecretStore>();
}

void TestMainWindowKeyring::init() {
    QCOMPARE(removeSecret(*store_, Account), true);
}

void TestMainWindowKeyring::afterTheLogin_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<std::optional<QString>>("storedBefore");
    QTest::addColumn<QString>("typed"); // after the account, in an empty field or over what was filled in
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::addColumn<QStringList>("boxes");
    const QStringList empty{"Information: Mailbox already empty !!"};
    const QStringList invalid{"Error: Invalid password\n-ERR [AUTH] Authentication failed."};
    QTest::newRow("on: accepted is kept") << true << Nothing << "pw" << true << some("pw") << empty;
    QTest::newRow("on: retyped replaces the old") << true << some("old") << "pw" << true << some("pw") << empty;
    QTest::newRow("on: refused goes") << true << some("pw") << "" << false << Nothing << invalid;
    QTest::newRow("off: accepted is not kept") << false << Nothing << "pw" << true << Nothing << empty;
    QTest::newRow("off: refused still goes") << false << some("pw") << "pw" << false << Nothing << invalid;
}

void TestMainWindowKeyring::afterTheLogin() {
    QFETCH(bool, remember);
    QFETCH(std::optional<QString>, storedBefore);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(std::optional<QString>, storedAfter);
    QFETCH(QStringList, boxes);
    if (storedBefore)
        QCOMPARE(writeSecret(*store_, Account, *storedBefore), true);

    ScriptedPop3Server server;
    playLogin(server, "pw", accepted);
    QVERIFY(server.listen());
    KeyringWindow w(server.port(), remember, store_);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.show());
    QTest::keyClicks(w.form->ePOPAcc, Account);
    if (storedBefore && remember)
        QTRY_COMPARE_WITH_TIMEOUT(w.form->ePsw->text(), *storedBefore, SecretAnswerMs);
    if (!typed.isEmpty()) {
        w.form->ePsw->selectAll();
        QTest::keyClicks(w.form->ePsw, typed);
    }
    QTest::mouseClick(w.form->btnClean, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled(), 20000);
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen, boxes);
    // The keyring's jobs run in order: what the window asked of it is done by the time this reads.
    QCOMPARE(readSecret(*store_, Account), answered(storedAfter));

    w.form->close();
    const QByteArray ini = w.ini();
    QVERIFY2(!ini.contains("pw"), ini.constData());
    QCOMPARE(ini.contains("RememberPassword=1"), remember);
}

void TestMainWindowKeyring::filledIn_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("typedFirst"); // into the password field, before the account
    QTest::addColumn<QString>("lastAccount");
    QTest::addColumn<QString>("accountTyped");
    QTest::addColumn<QString>("expected");
    QTest::newRow("account typed") << true << "" << "" << Account << "kept";
    QTest::newRow("account from last time") << true << "" << Account << "" << "kept";
    QTest::newRow("typed password stays") << true << "mine" << "" << Account << "mine";
    QTest::newRow("option off") << false << "" << "" << Account << "";
    // The filled-in password belongs to its account: another account does not keep it.
    QTest::newRow("then another account") << true << "" << Account << "x" << "";
    QTest::newRow("a longer account") << true << "" << "" << "carol@127.0.0.1x" << "";
}

void TestMainWindowKeyring::filledIn() {
    QFETCH(bool, remember);
    QFETCH(QString, typedFirst);
    QFETCH(QString, lastAccount);
    QFETCH(QString, accountTyped);
    QFETCH(QString, expected);
    QCOMPARE(writeSecret(*store_, Account, QStringLiteral("kept")), true);

    KeyringWindow w(110, remember, store_, lastAccount);
    QVERIFY(w.show());
    if (!typedFirst.isEmpty())
        QTest::keyClicks(w.form->ePsw, typedFirst);
    if (!lastAccount.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(w.form->ePsw->text(), QStringLiteral("kept"), SecretAnswerMs);
    w.form->ePOPAcc->setFocus();
    QTest::keyClicks(w.form->ePOPAcc, accountTyped);
    // Whatever the keyring answers is in by the time a later read comes back.
    QVERIFY(readSecret(*store_, Account).has_value());
    QCOMPARE(w.form->ePsw->text(), expected);
}

void TestMainWindowKeyring::turnedOffForgetsTheAccountInTheField() {
    const QString other = QStringLiteral("dave@127.0.0.1");
    QCOMPARE(writeSecret(*store_, Account, QStringLiteral("kept")), true);
    QCOMPARE(writeSecret(*store_, other, QStringLiteral("his")), true);
    KeyringWindow w(110, true, store_, Account);
    QVERIFY(w.show());
    QVERIFY(w.form->mnRemember->isEnabled());
    QVERIFY(w.form->mnRemember->isChecked());
    w.form->mnRemember->trigger();
    QVERIFY(!w.form->mnRemember->isChecked());
    QCOMPARE(readSecret(*store_, Account), NoEntry);
    QCOMPARE(readSecret(*store_, other), answered("his"));
    QCOMPARE(removeSecret(*store_, other), true);
    w.form->close();
    QVERIFY(w.ini().contains("RememberPassword=0"));
}

void TestMainWindowKeyring::greyedWithoutKeyring() {
    const QString why = QStringLiteral("No keyring: no desktop session bus (D-Bus) is running");
    KeyringWindow w(110, true, nullptr);
    QVERIFY(!w.form->mnRemember->isEnabled());
    QCOMPARE(w.form->mnRemember->toolTip(), QStringLiteral("Looking for the desktop's keyring"));
    w.form->setSecretStore(std::make_shared<MemorySecretStore>(why));
    QVERIFY(w.show());
    QVERIFY(!w.form->mnRemember->isEnabled());
    QCOMPARE(w.form->mnRemember->toolTip(), why);
    // The choice stays as the user made it, for a later run with a keyring.
    QVERIFY(w.form->mnRemember->isChecked());
    w.form->close();
    QVERIFY(w.ini().contains("RememberPassword=1"));
}

// The first session took the password and the server confirmed its deletions; the check that
// follows is refused. The password was right: it stays in the keyring.
void TestMainWindowKeyring::refusedInALaterSessionStaysRemembered() {
    QCOMPARE(writeSecret(*store_, Account, QStringLiteral("pw")), true);
    ScriptedPop3Server server;
    server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("HELO carol")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("-ERR")
        .expectLine("STAT")
        .send("+OK 1 10")
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("QUIT")
        .send("+OK bye")
        .closeNormally()
        .nextSession();
    playLogin(server, "pw", false);
    QVERIFY(server.listen());
    KeyringWindow w(server.port(), true, store_, Account);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.show());
    QTRY_COMPARE_WITH_TIMEOUT(w.form->ePsw->text(), QStringLiteral("pw"), SecretAnswerMs);
    QTest::mouseClick(w.form->btnClean, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(server.sessionCount() == 2 && w.form->btnClean->isEnabled(), 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QVERIFY2(answerer.seen.size() == 2 &&
                 answerer.seen[1].startsWith(QStringLiteral("Error: Invalid password")),
             qPrintable(answerer.seen.join(u'\n')));
    QCOMPARE(readSecret(*store_, Account), answered("pw"));
    w.form->close();
}

// Two cleans whose password the keyring will not keep: one box says so, after the first clean's own.
void TestMainWindowKeyring::aKeyringThatWillNotKeepIsToldOnce() {
    ScriptedPop3Server server;
    playLogin(server, "pw", true);
    server.nextSession();
    playLogin(server, "pw", true);
    QVERIFY(server.listen());
    auto refusing = std::make_shared<RefusingStore>();
    KeyringWindow w(server.port(), true, refusing);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.show());
    QTest::keyClicks(w.form->ePOPAcc, Account);
    QTest::keyClicks(w.form->ePsw, QStringLiteral("pw"));
    for (int clean = 1; clean <= 2; ++clean) {
        QTest::mouseClick(w.form->btnClean, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.sessionCount() == clean && w.form->btnClean->isEnabled(), 20000);
        QTest::qWait(100); // a box of the keyring's answer would be open by now
    }
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(refusing->writes, 2);
    QCOMPARE(answerer.seen, QStringList({"Information: Mailbox already empty !!",
                                         "Error: The password could not be kept in the keyring.",
                                         "Information: Mailbox already empty !!"}));
    w.form->close();
}

// The keyring may prompt: with the option off, an account typed and a clean it accepts ask
// nothing of it.
void TestMainWindowKeyring::theKeyringIsAskedOnlyWithTheOptionOn_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestMainWindowKeyring::theKeyringIsAskedOnlyWithTheOptionOn() {
    QFETCH(bool, remember);
    ScriptedPop3Server server;
    playLogin(server, "pw", true);
    QVERIFY(server.listen());
    auto counting = std::make_shared<CountingStore>();
    KeyringWindow w(server.port(), remember, counting, Account);
    BoxAnswerer answerer(Qt::Key_Return);
    QVERIFY(w.show());
    QTest::keyClicks(w.form->ePsw, QStringLiteral("pw"));
    QTest::mouseClick(w.form->btnClean, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(server.sessionCount() == 1 && w.form->btnClean->isEnabled(), 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    // On: read when the account is there, written once the clean is over.
    QCOMPARE(counting->asked, remember ? 2 : 0);
    w.form->close();
}

PLSR_GUI_TEST_MAIN(TestMainWindowKeyring)
#include "tst_mainwindow_keyring.moc"
