// "&Remember Password" in the Select window, against a scripted server and a private
// gnome-keyring: the window reads the list with the password the keyring filled in, keeps a
// password the server accepted, and forgets one the server refused, as the main window does.

#include "GuiTestMain.h"
#include "MessageTableModel.h"
#include "e2e/BoxAnswerer.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "support/PrivateKeyring.h"
#include "support/ScriptedPop3Server.h"
#include "support/SecretStoreWait.h"
#include "uSelect.h"
#include "uUtama.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace plsr;
using namespace plsr::test;

namespace {

// Runs one test over a table of cases, each with a new main window, settings file and scripted
// server, while the keyring and its store serve them all. A case puts a password into the store or
// leaves it empty, types the account, waits for the fill-in if one is due, and opens the Select
// window, which logs in. The script then accepts or refuses the password, and the store is read
// back to see what became of it.
const QString Account = QStringLiteral("carol@127.0.0.1");
// Typed as the optional, because a data row's value must have exactly its column's type; a bare
// std::nullopt would not match.
const std::optional<QString> Nothing = std::nullopt;

std::optional<QString> some(const char* text) {
    return QString::fromUtf8(text);
}

// Logged in with `sent` or refused; an accepted login lists one message with its id, so that the
// list's session ends once it is read, nothing marked.
void playList(ScriptedPop3Server& server, const QByteArray& sent, bool accepted) {
    // CAPA and HELO are refused, which brings the client to USER and PASS. A password other than
    // `sent` is recorded as a mismatch, which the test looks at later.
    server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("HELO carol")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS " + sent);
    if (!accepted) {
        server.send("-ERR [AUTH] Authentication failed.").closeNormally();
        return;
    }
    // This CAPA lists UIDL but not TOP, so the script expects no header requests after the list.
    server.send("+OK Logged in.").expectLine("CAPA").send("+OK").send("UIDL").send(".");
    server.expectLine("STAT").send("+OK 1 100");
    server.expectLine("UIDL").send("+OK").send("1 id-a").send(".");
    server.expectLine("LIST").send("+OK").send("1 100").send(".");
    server.stall();
}

} // namespace

class TestSelectWindowKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void theListIsReadWithTheRememberedPassword_data();
    void theListIsReadWithTheRememberedPassword();

private:
    PrivateKeyring keyring_;
    // Shared with the window, so the test's reads and writes queue up with the window's own.
    std::shared_ptr<SecretStore> store_;
};

void TestSelectWindowKeyring::initTestCase() {
    QVERIFY2(keyring_.start(), qPrintable(keyring_.errorString()));
    // The store is created last, once the private keyring runs and this process has been pointed
    // at it.
    keyring_.useInThisProcess();
    store_ = std::make_shared<KeyringSecretStore>();
}

void TestSelectWindowKeyring::init() {
    // Runs before each row, as a password left by one could hide a failure in the next: "typed is
    // kept" would find the "pw" of the row above even if nothing had been stored.
    QCOMPARE(removeSecret(*store_, Account), true);
}

void TestSelectWindowKeyring::theListIsReadWithTheRememberedPassword_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<std::optional<QString>>("storedBefore");
    QTest::addColumn<QString>("typed"); // over what was filled in, if anything
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::addColumn<QStringList>("boxes");
    const QStringList none;
    const QStringList invalid{"Error: Invalid password\n-ERR [AUTH] Authentication failed."};
    QTest::newRow("filled in, sent, still kept") << true << some("pw") << "" << true << some("pw") << none;
    // The server is always played with "pw", so this row passes only if the typed password, and
    // not the old one, is sent.
    QTest::newRow("retyped replaces the old") << true << some("old") << "pw" << true << some("pw") << none;
    QTest::newRow("typed is kept") << true << Nothing << "pw" << true << some("pw") << none;
    QTest::newRow("refused goes") << true << some("pw") << "" << false << Nothing << invalid;
    QTest::newRow("off: accepted is not kept") << false << Nothing << "pw" << true << Nothing << none;
    // With the option off nothing is filled in, so the password is typed although the store holds
    // it.
    QTest::newRow("off: refused still goes") << false << some("pw") << "pw" << false << Nothing << invalid;
}

void TestSelectWindowKeyring::theListIsReadWithTheRememberedPassword() {
    QFETCH(bool, remember);
    QFETCH(std::optional<QString>, storedBefore);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(std::optional<QString>, storedAfter);
    QFETCH(QStringList, boxes);
    if (storedBefore)
        QCOMPARE(writeSecret(*store_, Account, *storedBefore), true);

    ScriptedPop3Server server;
    playList(server, "pw", accepted);
    // Comes before the settings are written, since they carry the server's port.
    QVERIFY(server.listen());
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("plsr.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[settings]\nNeedConfirm=1\nPort=" + QByteArray::number(server.port()) + "\nLastPOP=\n" +
               (remember ? "RememberPassword=1\n" : ""));
    file.close();
    CleanState state;
    TMainForm form(state, folder.path() + u'/');
    // Must precede the typing of the account, which is what makes the window look up the password.
    form.setSecretStore(store_);
    BoxAnswerer answerer(Qt::Key_Return);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QTest::keyClicks(form.ePOPAcc, Account);
    // The keyring answers later, from its own job. Going on at once could send an empty password,
    // or let the answer land on top of the typed one.
    if (storedBefore && remember)
        QTRY_COMPARE_WITH_TIMEOUT(form.ePsw->text(), *storedBefore, SecretAnswerMs);
    if (!typed.isEmpty()) {
        // Selected so that typing replaces the fill-in; otherwise "old" and "pw" would be sent as
        // one password.
        form.ePsw->selectAll();
        QTest::keyClicks(form.ePsw, typed);
    }
    QTest::keyClick(form.ePsw, Qt::Key_L, Qt::ControlModifier);
    TSelectForm* select = form.selectForm();
    QVERIFY(select);
    // Both are needed: the session counts as soon as it exists, while the list is still being
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(server.sessionCount() == 1 && !select->running(), 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(select->messages().rowCount(), accepted ? 1 : 0);
    QCOMPARE(answerer.seen, boxes);
    // The keyring's jobs run in order: what the window asked of it is done by the time this reads.
    QCOMPARE(readSecret(*store_, Account), answered(storedAfter));
    select->close();
    form.close();
}

PLSR_GUI_TEST_MAIN(TestSelectWindowKeyring)
#include "tst_selectwindow_keyring.moc"
