// The named accounts in the window, offscreen over a real plsr.ini: the settings window adds,
// edits and removes them, writing only at OK and only their sections; the form refuses what the
// file could not hold; and the main window picks one, cleaning with its settings, but never
// empties with the button an account whose rules keep messages.

#include "GuiTestMain.h"
#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"
#include "platform/gui/MessageBoxes.h"
#include "settings/NamedAccounts.h"
#include "support/FakeConnection.h"
#include "uAccounts.h"
#include "uSettings.h"
#include "uUtama.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace plsr;
using plsr::test::contentOf;
using plsr::test::writeFile;

namespace {

// The account section stands between two others, below a comment typed by hand: a save that
// reorders, rewrites or drops foreign lines shows up in a comparison of bytes, and removing the
// account has to cut from the middle.
const QByteArray Base("; by hand\n[settings]\nSecurity=tls\n[account home]\nAccount=ann@pop.example.com\n"
                      "Keyring=yes\nConfirm=no\n[OAuth2 pop.gmail.com]\nClientId=abc\n");

// A settings window over a plsr.ini of its own. Call open() first, and set fill before pressing
// Add or Edit: the account form is built and answered inside that click, and an empty
// std::function would throw there.
struct Form {
    QTemporaryDir folder;
    // Declared after the folder, so it is destroyed while the folder still exists.
    std::unique_ptr<TSettingsForm> form;
    // What the account form is made to answer, in the user's place.
    std::function<void(TAccountForm&)> fill;
    // False plays the user cancelling the account form, whatever fill typed into it.
    bool accept = true;

    QString ini() const { return folder.filePath(QStringLiteral("plsr.ini")); }
    // The file must be there before the window is made, since the window's values are read from
    // it. Called again, it replaces the window, so what the new one lists comes from the file and
    // not from the old one's memory.
    void open(const QByteArray& file) {
        writeFile(ini(), file);
        form = std::make_unique<TSettingsForm>(ini(), settings::readSettingsValues(TIniFile(ini())));
        // Stands in for showing the account form, which would wait for a user. It captures this,
        // so the Form has to stay where it is as long as its window lives.
        form->namedAccounts->editAccount =
            [this](const settings::NamedAccount& account,
                   const QStringList& taken) -> std::optional<settings::NamedAccount> {
            TAccountForm edit(account, taken);
            fill(edit);
            // The same nullopt for a cancelled form and for one with a problem: a test whose fill
            // leaves a problem sees no change in the list rather than an error.
            if (!accept || !edit.problem().isEmpty())
                return std::nullopt;
            return edit.account();
        };
    }
    // The rows as the user reads them, a usable account as "name (account)".
    QStringList listed() const {
        QStringList rows;
        for (int i = 0; i < form->namedAccounts->lbNamedAccounts->count(); ++i)
            rows << form->namedAccounts->lbNamedAccounts->item(i)->text();
        return rows;
    }
    // Presses the real button, so the save takes the way it takes for a user.
    void ok() const { form->buttons->button(QDialogButtonBox::Ok)->click(); }
    // Parses the file anew, so it tells what was written and not what the window remembers.
    settings::NamedAccount readBack(const QString& name) const {
        return settings::readNamedAccount(TIniFile(ini()), name);
    }
};

} // namespace

class TestAccountsEditor : public QObject {
    Q_OBJECT
private slots:
    void addEditRemove();
    void cancelWritesNothing();
    void aSectionWithAPasswordIsShownAndMendedByEditing();
    void formRefuses_data();
    void formRefuses();
    void mainWindowPicksOne();
    void theFormReadsTopToBottomAndByItsKeys();
};

// One account is added, edited and removed in three windows over the same file, each reading what
// the one before it saved. The steps build on each other and cannot be reordered.
void TestAccountsEditor::addEditRemove() {
    Form f;
    f.open(Base);
    QCOMPARE(f.listed(), QStringList{"home (ann@pop.example.com)"});

    // Only stored here: it runs when Add is clicked below.
    f.fill = [](TAccountForm& edit) {
        edit.eName->setText(QStringLiteral("shop"));
        edit.eAccount->setText(QStringLiteral("bob@pop.example.net:995"));
        edit.cbSecret->setCurrentText(QStringLiteral("password command"));
        edit.eSecret->setText(QStringLiteral("pass show mail/shop"));
        QCOMPARE(edit.cbProtocol->currentText(), QStringLiteral("auto")); // as section "settings" says
        edit.cbProtocol->setCurrentText(QStringLiteral("imap"));
        edit.seOlderThan->setValue(90);
        edit.seKeepNewest->setValue(100);
        edit.cbConfirm->setChecked(false);
    };
    f.form->namedAccounts->btnAdd->click();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(f.listed(), (QStringList{"home (ann@pop.example.com)", "shop (bob@pop.example.net:995)"}));
    // Nothing is written before OK.
    QCOMPARE(contentOf(f.ini()), Base);
    f.ok();
    settings::NamedAccount shop = f.readBack(QStringLiteral("shop"));
    QVERIFY2(shop.problem.isEmpty(), qPrintable(shop.problem));
    QCOMPARE(shop.credential, settings::CredentialSource::PasswordCommand);
    QCOMPARE(shop.credentialText, QStringLiteral("pass show mail/shop"));
    QCOMPARE(shop.rules.olderThanDays, std::optional<qint32>(90));
    QCOMPARE(shop.rules.keepNewest, std::optional<qint32>(100));
    // A rule left alone in the form must come back as unset, not as a limit of 0.
    QVERIFY(!shop.rules.largerThan);
    QVERIFY(!shop.confirm);
    QCOMPARE(shop.settings.security, SecurityMode::Tls); // a new account starts from the settings
    QCOMPARE(shop.settings.protocol, ProtocolChoice::Imap);
    QVERIFY(contentOf(f.ini()).contains("\nProtocol=imap\n"));
    QVERIFY(contentOf(f.ini()).startsWith(Base)); // and every other line stays

    // Edit in a new window: the rule is taken off, the secret changed to the keyring.
    f.open(contentOf(f.ini()));
    // Row 1 is "shop"; the added account was listed after "home".
    f.form->namedAccounts->lbNamedAccounts->setCurrentRow(1);
    f.fill = [](TAccountForm& edit) {
        QCOMPARE(edit.eName->text(), QStringLiteral("shop"));
        QCOMPARE(edit.seOlderThan->value(), 90);
        QCOMPARE(edit.cbProtocol->currentText(), QStringLiteral("imap"));
        edit.cbProtocol->setCurrentText(QStringLiteral("pop3"));
        // -1 stands for no rule: read back, olderThanDays has no value.
        edit.seOlderThan->setValue(-1);
        edit.eLargerThan->setText(QStringLiteral("5M"));
        edit.cbSecret->setCurrentText(QStringLiteral("the keyring (Remember Password)"));
    };
    f.form->namedAccounts->btnEdit->click();
    f.ok();
    shop = f.readBack(QStringLiteral("shop"));
    QVERIFY(!shop.rules.olderThanDays);
    // "5M" counts in steps of 1024: 5 * 1024 * 1024 = 5242880 bytes.
    QCOMPARE(shop.rules.largerThan, std::optional<qint64>(5 * 1024 * 1024));
    QCOMPARE(shop.credential, settings::CredentialSource::Keyring);
    QCOMPARE(shop.settings.protocol, ProtocolChoice::Pop3);
    // The old source's key has to go along with the choice, or the section would name two sources
    // for one password.
    QVERIFY(!contentOf(f.ini()).contains("PasswordCommand"));

    // Remove the first: its section goes, the comment and the other sections stay.
    f.open(contentOf(f.ini()));
    f.form->namedAccounts->lbNamedAccounts->setCurrentRow(0);
    f.form->namedAccounts->btnRemove->click();
    QCOMPARE(f.listed(), QStringList{"shop (bob@pop.example.net:995)"});
    f.ok();
    QCOMPARE(settings::namedAccountNames(TIniFile(f.ini())), QStringList{"shop"});
    // This is Base without its [account home] lines. Only the start is compared, because the
    // section of "shop" follows it.
    QVERIFY(contentOf(f.ini()).startsWith(
        "; by hand\n[settings]\nSecurity=tls\n[OAuth2 pop.gmail.com]\nClientId=abc\n"));
}

// Removes one account and adds another before Cancel, so both kinds of change are pending when the
// window is dropped.
void TestAccountsEditor::cancelWritesNothing() {
    Form f;
    f.open(Base);
    f.form->namedAccounts->lbNamedAccounts->setCurrentRow(0);
    // Remove asks for no account form, so fill may still be unset here.
    f.form->namedAccounts->btnRemove->click();
    f.fill = [](TAccountForm& edit) {
        edit.eName->setText(QStringLiteral("x"));
        edit.eAccount->setText(QStringLiteral("x@y"));
    };
    f.form->namedAccounts->btnAdd->click();
    f.form->buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(contentOf(f.ini()), Base);
    // A form cancelled changes nothing in the list either.
    f.open(Base);
    // fill is still the one set above and would give a valid account; only accept keeps it out of
    // the list.
    f.accept = false;
    f.form->namedAccounts->btnAdd->click();
    QCOMPARE(f.listed(), QStringList{"home (ann@pop.example.com)"});
}

// A section holding a plain password is listed with the reason it cannot be used, but without the
// password itself. Editing it to another source must take the Password line out of the file.
void TestAccountsEditor::aSectionWithAPasswordIsShownAndMendedByEditing() {
    Form f;
    f.open("[account old]\nAccount=a@b\nPassword=hunter2\nConfirm=no\n");
    QVERIFY2(f.listed().constFirst().startsWith(QStringLiteral("old (cannot be used: ")),
             qPrintable(f.listed().constFirst()));
    QVERIFY(!f.listed().constFirst().contains(QStringLiteral("hunter2")));
    f.form->namedAccounts->lbNamedAccounts->setCurrentRow(0);
    f.fill = [](TAccountForm& edit) {
        // Nothing here creates that file: only its path is stored, and the account must read back
        // without a problem all the same.
        edit.cbSecret->setCurrentText(QStringLiteral("password file"));
        edit.eSecret->setText(QStringLiteral("/home/a/.pw"));
    };
    f.form->namedAccounts->btnEdit->click();
    f.ok();
    QVERIFY(!contentOf(f.ini()).contains("hunter2"));
    const settings::NamedAccount old = f.readBack(QStringLiteral("old"));
    QVERIFY2(old.problem.isEmpty(), qPrintable(old.problem));
    // The form was never told about Confirm, so the section's "no" has to survive the edit.
    QVERIFY(!old.confirm);
}

// "says" is a part of the expected problem text; an empty one marks the row that must be accepted.
void TestAccountsEditor::formRefuses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("secret"); // the choice's caption; its text "" or "text"
    QTest::addColumn<QString>("largerThan");
    QTest::addColumn<QString>("says");
    // formRefuses() passes "home" as the taken name, so names are compared without regard to case.
    QTest::newRow("taken, in another case") << "HOME"
                                            << "a@b"
                                            << "asked when it runs"
                                            << ""
                                            << "already";
    QTest::newRow("a blank in the name") << "my box"
                                         << "a@b"
                                         << "asked when it runs"
                                         << ""
                                         << "letters, digits";
    // Well formed, but refused as a name because the word is kept for every account at once.
    QTest::newRow("all") << "all"
                         << "a@b"
                         << "asked when it runs"
                         << ""
                         << "every account";
    QTest::newRow("no account") << "x"
                                << ""
                                << "asked when it runs"
                                << ""
                                << "account (user@host) is missing";
    QTest::newRow("a command without its text") << "x"
                                                << "a@b"
                                                << "password command"
                                                << ""
                                                << "password command is missing";
    // Refused for its form, not its amount: the size in the last row, "100K", passes.
    QTest::newRow("a size that is none") << "x"
                                         << "a@b"
                                         << "asked when it runs"
                                         << "5 MB"
                                         << "Larger than";
    QTest::newRow("accepted") << "x"
                              << "a@b"
                              << "systemd credential:pop-x"
                              << "100K"
                              << "";
}

// Checks the problem text first, then that OK on the same form shows one box and leaves it open.
void TestAccountsEditor::formRefuses() {
    QFETCH(QString, name);
    QFETCH(QString, account);
    QFETCH(QString, secret);
    QFETCH(QString, largerThan);
    QFETCH(QString, says);
    TAccountForm form(settings::NamedAccount(), QStringList{"home"});
    form.eName->setText(name);
    form.eAccount->setText(account);
    // Split at the first colon: "systemd credential:pop-x" gives the caption "systemd credential"
    // and the text "pop-x". Without a colon the text is empty, as the row for the missing command
    // needs.
    form.cbSecret->setCurrentText(secret.section(u':', 0, 0));
    form.eSecret->setText(secret.section(u':', 1));
    form.eLargerThan->setText(largerThan);
    // An accepted form has nothing to refuse, so OK is not pressed for it.
    if (says.isEmpty()) {
        QCOMPARE(form.problem(), QString());
        return;
    }
    QVERIFY2(form.problem().contains(says), qPrintable(form.problem()));
    // Must exist before the click: it answers the box, which would otherwise wait for a user, and
    // records it.
    ScriptedBoxes boxes;
    // Shown so that isVisible() below means something: a form never shown would be invisible
    // whether OK closed it or not.
    form.show();
    form.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(form.isVisible());
}

// Walks the form with Tab, as a keyboard user would, and checks at each stop that a screen reader
// has a name to read out. Then it checks the protocol's label, description and access key.
void TestAccountsEditor::theFormReadsTopToBottomAndByItsKeys() {
    settings::NamedAccount account;
    account.credential = settings::CredentialSource::PasswordCommand; // its text field takes part
    TAccountForm form(account, {});
    form.show();
    // Focus exists only in an active window; without this focusWidget() could be null.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList order;
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first);
    QWidget* focus = first;
    // Ends when Tab comes round to the widget it started from. Should it never do so, the walk
    // gives up at 30 names, and the comparison with the 12 expected ones fails.
    do {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
        QVERIFY(accessible);
        // The ampersand only marks an access key, so a name made of nothing else counts as empty.
        QVERIFY2(!accessible->text(QAccessible::Name).remove(u'&').trimmed().isEmpty(),
                 qPrintable(focus->objectName()));
        if (!focus->objectName().isEmpty()) // the dialog's own buttons, in the desktop's order
            order << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus);
    } while (focus != first && order.size() < 30);
    QCOMPARE(order,
             (QStringList{"eName", "eAccount", "cbSecret", "eSecret", "cbProtocol", "cbSecurity",
                          "seOlderThan", "eLargerThan", "eFrom", "eSubject", "seKeepNewest", "cbConfirm"}));
    // The protocol's choice is read out with its label, and its access key reaches it.
    QStringList labels;
    for (const auto& [label, relation] :
         QAccessible::queryAccessibleInterface(form.cbProtocol)->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name).remove(u'&');
    QCOMPARE(labels, QStringList{"Protocol:"});
    QVERIFY(form.cbProtocol->accessibleDescription().contains(QStringLiteral("IMAP")));
    // Sent to the form, not the field. The focus is back where the walk began, so only the access
    // key can move it to the protocol.
    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), form.cbProtocol);
}

// Plays three cleans from one window: "home" with its own security, "shop" stopped by its rule,
// and a typed address that belongs to no named account. The order matters, as each choice replaces
// the one before.
void TestAccountsEditor::mainWindowPicksOne() {
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("plsr.ini")),
              "[settings]\nSecurity=none\nPipelining=off\n"
              "[account home]\nAccount=ann@127.0.0.1:1110\nSecurity=starttls\n"
              "[account shop]\nAccount=bob@127.0.0.1\nOlderThan=30\n");
    // The engine works on this fake connection: nothing happens on it until the test sets its
    // state and calls the engine's handlers.
    CleanState state;
    test::FakeConnection connection;
    TMainForm form(state, connection, folder.path() + u'/');
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Emitted by hand in place of opening the menu, so that its items are up to date before they
    // are counted: one for each account section.
    emit form.Account1->aboutToShow();
    QCOMPARE(form.Account1->actions().size(), 2);

    // Chosen: the field holds its account, and the clean its security.
    form.findChild<QAction*>(QStringLiteral("mnAccount_home"))->trigger();
    QCOMPARE(form.ePOPAcc->text(), QStringLiteral("ann@127.0.0.1:1110"));
    form.ePsw->setText(QStringLiteral("secret"));
    form.btnClean->click();
    QCOMPARE(connection.port, 1110);
    // The flag is set before the handler runs, so the engine finds the connection open when it is
    // told so.
    connection.isConnected = true;
    form.engine().wsSockConnect();
    connection.incoming += "+OK ready\r\n";
    // With Security=none the greeting would be answered by HELO; the account's starttls has to ask
    // for encryption first.
    form.engine().wsSockRead();
    // starttls, the account's own, not the settings' none: no HELO in plain text.
    QVERIFY2(!connection.sent.join().contains("HELO"), connection.sent.join().constData());
    {
        // Kept in a block of its own, so that this clean's box is not counted among those of the
        // next.
        ScriptedBoxes refused; // the server offers no STLS here: the clean ends with its box
        connection.incoming += "-ERR no STLS\r\n";
        form.engine().wsSockRead();
        // The button comes back when the clean has ended; until then the clicks below would do
        // nothing.
        QTRY_VERIFY(form.btnClean->isEnabled());
    }

    // An account with rules is not emptied by the button: the box, and nothing opened.
    form.findChild<QAction*>(QStringLiteral("mnAccount_shop"))->trigger();
    // Counted before the click, so that the checks below see only what the later clicks open.
    const int opens = connection.opens;
    ScriptedBoxes boxes;
    form.btnClean->click();
    QCOMPARE(boxes.shown.size(), 1);
    // The box has to name the command that cleans this account, since the button will not.
    QVERIFY2(boxes.shown.constFirst().text.contains(QStringLiteral("plsr-clean --account shop")),
             qPrintable(boxes.shown.constFirst().text));
    QCOMPARE(connection.opens, opens);
    QVERIFY(form.btnClean->isEnabled());

    // Typed over, the field is no longer the account chosen: the button is the window's again.
    form.ePOPAcc->setText(QStringLiteral("bob@127.0.0.1:1111"));
    // The same user and host as "shop" but another port: that is enough for its rule to stop
    // holding the button back.
    form.btnClean->click();
    QCOMPARE(connection.opens, opens + 1);
}

PLSR_GUI_TEST_MAIN(TestAccountsEditor)
#include "tst_uaccounts.moc"
