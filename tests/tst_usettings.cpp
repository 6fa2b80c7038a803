// The settings window over a real plsr.ini: each field shown as the clean reads the file and
// written back as the clean will read it, the rest of the file kept byte for byte, Cancel
// writing nothing, a CA file refused when it is chosen, the recent accounts forgotten, keyboard
// and screen-reader use; and in the main window: the menu item, the next clean taking the new
// values, and the recent accounts offered as completions once a login was accepted.

#include "GuiTestMain.h"
#include "clean/BoxTexts.h"
#include "platform/core/FileContent.h"
#include "platform/core/IniFile.h"
#include "platform/gui/Help.h"
#include "platform/gui/HelpWindow.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/net/CaFile.h"
#include "support/FakeConnection.h"
#include "support/TestCertificates.h"
#include "uSettings.h"
#include "uUtama.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <sys/stat.h>

using namespace plsr;
using plsr::test::contentOf;
using plsr::test::writeFile;

namespace {

// A hand-edited file: a comment, a section and a key the program does not know, and the
// settings section last, so that a row's line can follow it.
const QByteArray
    Base("; edited by hand\n[other]\nKey=value\n[settings]\nNeedConfirm=0\nLastPOP=ann@x\nUnknown=kept\n");

// A widget's value as one text: the combo box's word, the check box's mark, the spin box's
// number, the list's items joined by "|".
QString valueOf(QWidget* widget) {
    // The classes tried here do not derive from one another, so the order of the casts does not
    // matter. A null pointer fails all of them and ends at the last return, so a field name that
    // matches no widget shows up as a failed comparison and not as a crash.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* check = qobject_cast<QCheckBox*>(widget))
        return check->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    // Items keep their rows' order: accounts c@x, b@x and a@x give "c@x|b@x|a@x". An empty list
    // gives an empty text.
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QStringList items;
        for (int row = 0; row < list->count(); ++row)
            items << list->item(row)->text();
        return items.join(u'|');
    }
    return QStringLiteral("<unknown widget>");
}

// Sets it as a user would.
void setValue(QWidget* widget, const QString& value) {
    // A combo box that is not editable takes a word only if it is among its items; any other
    // leaves the choice as it was. For a check box, any text but "checked" clears the mark. A list
    // is not handled here: the tests change it through its rows and btnForget.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentText(value);
    else if (auto* check = qobject_cast<QCheckBox*>(widget))
        check->setChecked(value == QLatin1String("checked"));
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(value.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(value);
}

// A settings window over a plsr.ini in a temporary folder of its own. The window is declared after
// the folder, so it is destroyed first, while its file still exists.
struct Form {
    QTemporaryDir folder;
    std::unique_ptr<TSettingsForm> form;

    QString ini() const { return folder.filePath(QStringLiteral("plsr.ini")); }
    // Writes the file first, then reads the values from it and gives the window both the path and
    // the values. When the file cannot be written it returns false and form stays as it was, so
    // callers check the result before they touch a widget.
    bool open(const QByteArray& file) {
        if (!writeFile(ini(), file))
            return false;
        form = std::make_unique<TSettingsForm>(ini(), settings::readSettingsValues(TIniFile(ini())));
        return true;
    }
    // Finds a control by its object name, which is what the data rows hold. The result is null if
    // there is no such control, and open() must have succeeded before.
    QWidget* widget(const QString& name) const { return form->findChild<QWidget*>(name); }
    // click() runs the button's handlers before it returns, so the result, the boxes and the file
    // can be checked right after. It works on a window that was not shown as well.
    void ok() const { form->buttons->button(QDialogButtonBox::Ok)->click(); }
};

// The main window over a program folder, its engine on a fake connection.
struct Window {
    QTemporaryDir folder;
    CleanState state;
    test::FakeConnection connection;
    // Declared last, so that the main window is destroyed before the connection, the state and the
    // folder it was built with.
    std::unique_ptr<TMainForm> form;

    explicit Window(const QByteArray& file) {
        writeFile(ini(), file);
        // The file has to be written by now: the tests find the state filled from it with no
        // further call, as with Security=tls, which gives SecurityMode::Tls. The folder is passed
        // with its final slash, the form in which AppFolder is compared later.
        form = std::make_unique<TMainForm>(state, connection, folder.path() + u'/');
        form->show();
    }
    QString ini() const { return folder.filePath(QStringLiteral("plsr.ini")); }
    // Reads the completer's source model, so it gives the whole list in order, whatever is typed
    // in the account field. The completer must hold a QStringListModel for the cast to work.
    QStringList offered() const {
        return qobject_cast<QStringListModel*>(form->accountCompleter->model())->stringList();
    }
    // A plain dialogue up to the server's answer to PASS, then its count when it took the login.
    void cleanTo(const QString& account, const QByteArray& passReply) {
        // Set on the state itself, after the form has read its file, so these modes hold whatever
        // the file says. With no TLS and no pipelining, the dialogue is plain text with one reply
        // to a command, which the fixed list of replies below depends on.
        state.Security = SecurityMode::None;
        state.Pipelining = PipeliningMode::Off;
        form->ePOPAcc->setText(account);
        form->ePsw->setText(QStringLiteral("secret"));
        form->btnClean->click();
        // The test plays the socket: it marks the connection as open first and then calls the
        // handler a real connect event would reach.
        connection.isConnected = true;
        form->engine().wsSockConnect();
        // The greeting, a refusal of the engine's first command, which must not stop the login,
        // the acceptance of the account name, and the answer under test.
        QList<QByteArray> replies{"+OK ready\r\n", "-ERR Unknown command.\r\n", "+OK\r\n", passReply};
        // After an accepted login the engine asks for the count. "+OK 0 0" is a mailbox with no
        // messages and no octets, so there is nothing to delete. After a refusal no count is due.
        if (passReply.startsWith("+OK"))
            replies << "+OK 0 0\r\n";
        // One reply for one read event, so that the engine acts on each before the next one is
        // there.
        for (const QByteArray& reply : replies) {
            connection.incoming += reply;
            form->engine().wsSockRead();
        }
    }
};

// Runs what is given on the settings window once it is open, then presses the button.
void onSettingsWindow(const std::function<void(TSettingsForm&)>& act,
                      QDialogButtonBox::StandardButton press) {
    // Call this before the window is opened: opening it blocks in the window's own event loop, and
    // the queued timer fires there. Both arguments are copied into the lambda because it runs
    // after this function has returned.
    QTimer::singleShot(0, [act, press] {
        auto* form = qobject_cast<TSettingsForm*>(QApplication::activeModalWidget());
        QVERIFY(form);
        act(*form);
        form->buttons->button(press)->click();
    });
}

} // namespace

// QTest runs the private slots in the order they are declared, once for each row that the matching
// _data slot adds. initTestCase() runs once before them and cleanup() after each run. The tests
// build their own window and file; what they share is the configuration folder and the
// certificates in it.
class TestSettingsForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void eachFieldReadAndWritten_data();
    void eachFieldReadAndWritten();
    void cancelOrNoChangeWritesNothing_data();
    void cancelOrNoChangeWritesNothing();
    void aBadCaFileIsRefused_data();
    void aBadCaFileIsRefused();
    void aGoodCaFileIsTaken();
    void aDeletionLogNoCleanCouldOpenIsRefused_data();
    void aDeletionLogNoCleanCouldOpenIsRefused();
    void theSecurityChoiceSaysWhatThePasswordRisks_data();
    void theSecurityChoiceSaysWhatThePasswordRisks();
    void fitsTheScreenAndNamesItsFile();
    void forgettingAccounts();
    void aFileThatCannotBeWrittenKeepsTheWindowOpen();
    void everyFieldByItsAccessKey_data();
    void everyFieldByItsAccessKey();
    void screenReadersNameEveryControlAndF1OpensItsPage();

    // From here on the tests go through the main window (Window), not through a settings window
    // built directly (Form).
    void theMenuItemOpensItAndTheNextCleanUsesIt();
    void anAccountIsOfferedOnceItsLoginWasAccepted_data();
    void anAccountIsOfferedOnceItsLoginWasAccepted();
    void choosingACompletionWithEnterDoesNotClean();

private:
    // Holds the certificates too, so it has to last as long as the test object; the folder is
    // removed with it.
    QTemporaryDir configHome_;
    test::TestCertificates certs_;
};

void TestSettingsForm::initTestCase() {
    QVERIFY(configHome_.isValid());
    // Set before any window exists, so that whatever is looked up in the user's configuration
    // folder goes to the temporary one and not to the settings of the person running the tests.
    qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
    // A Windows path with folders, while the pages expected after F1 are qrc:/help/ addresses: the
    // folders given here do not show in them.
    Application().setHelpFile(QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
    // The authority's file is used by the %ca row and by aGoodCaFileIsTaken(). A failure here ends
    // the run before the first test, with the reason in the output.
    QVERIFY2(certs_.make(configHome_.path()), qPrintable(certs_.errorString()));
}

void TestSettingsForm::cleanup() {
    // Runs after a failed test too. A viewer set by a test captures that test's local list by
    // reference, so it must not outlive the test. An empty viewer brings the real help window
    // back.
    help::setViewer({});
}

void TestSettingsForm::eachFieldReadAndWritten_data() {
    QTest::addColumn<QString>("widget");
    // Base ends inside [settings], so a key given here lands in that section; a row for a client
    // id opens a section of its own.
    QTest::addColumn<QByteArray>("inFile"); // after Base
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("set");        // %ca: the tests' authority
    QTest::addColumn<QByteArray>("written"); // the file after Base once OK was pressed

    QTest::newRow("Protocol, any case") << "cbProtocol" << QByteArray("Protocol=IMAP\n") << "imap"
                                        << "pop3" << QByteArray("Protocol=pop3\n");
    // A word the reader does not know counts as auto, as a missing key does.
    QTest::newRow("Protocol, another word") << "cbProtocol" << QByteArray("Protocol=imaps\n") << "auto"
                                            << "imap" << QByteArray("Protocol=imap\n");
    QTest::newRow("Protocol, missing") << "cbProtocol" << QByteArray() << "auto"
                                       << "imap" << QByteArray("Protocol=imap\n");
    // Going back to the default writes the word out; the key is not removed.
    QTest::newRow("Protocol, back to auto") << "cbProtocol" << QByteArray("Protocol=pop3\n") << "pop3"
                                            << "auto" << QByteArray("Protocol=auto\n");
    QTest::newRow("Security, any case") << "cbSecurity" << QByteArray("Security=StartTLS\n") << "starttls"
                                        << "none" << QByteArray("Security=none\n");
    QTest::newRow("Security, another word") << "cbSecurity" << QByteArray("Security=ssl\n") << "auto"
                                            << "tls" << QByteArray("Security=tls\n");
    QTest::newRow("Security, missing") << "cbSecurity" << QByteArray() << "auto"
                                       << "starttls" << QByteArray("Security=starttls\n");
    // The reader takes off the blanks around "=" and the quotes. The changed key is written in the
    // plain form, and an emptied field leaves the key with an empty value.
    QTest::newRow("CAFile, set") << "eCAFile" << QByteArray("CAFile = \"/etc/ssl/company.pem\"\n")
                                 << "/etc/ssl/company.pem"
                                 << "" << QByteArray("CAFile=\n");
    QTest::newRow("CAFile, missing") << "eCAFile" << QByteArray() << ""
                                     << "%ca" << QByteArray("CAFile=%ca\n");
    QTest::newRow("Pipelining, off") << "cbPipelining" << QByteArray("Pipelining=OFF\n") << "unchecked"
                                     << "checked" << QByteArray("Pipelining=auto\n");
    QTest::newRow("Pipelining, missing") << "cbPipelining" << QByteArray() << "checked"
                                         << "unchecked" << QByteArray("Pipelining=off\n");
    // Just "off" switches rounds off, so another word such as "yes" leaves them on. Download below
    // is the other way round: just 1 switches it on.
    QTest::newRow("Rounds, another word") << "cbRounds" << QByteArray("Rounds=yes\n") << "checked"
                                          << "unchecked" << QByteArray("Rounds=off\n");
    QTest::newRow("Rounds, off") << "cbRounds" << QByteArray("Rounds=off\n") << "unchecked"
                                 << "checked" << QByteArray("Rounds=auto\n");
    // 0x20 is 2 * 16 + 0 = 32. A new number is written in decimal.
    QTest::newRow("BatchSize, hexadecimal") << "seBatchSize" << QByteArray("BatchSize=0x20\n") << "32"
                                            << "5" << QByteArray("BatchSize=5\n");
    // A negative number is shown as 0, which stands for no limit.
    QTest::newRow("BatchSize, negative") << "seBatchSize" << QByteArray("BatchSize=-4\n") << "0"
                                         << "250" << QByteArray("BatchSize=250\n");
    QTest::newRow("BatchSize, to no limit") << "seBatchSize" << QByteArray("BatchSize=100\n") << "100"
                                            << "0" << QByteArray("BatchSize=0\n");
    QTest::newRow("Download, 1") << "cbDownload" << QByteArray("Download=1\n") << "checked"
                                 << "unchecked" << QByteArray("Download=0\n");
    QTest::newRow("Download, 2 is not 1") << "cbDownload" << QByteArray("Download=2\n") << "unchecked"
                                          << "checked" << QByteArray("Download=1\n");
    QTest::newRow("DeletionLog, missing")
        << "eDeletionLog" << QByteArray() << ""
        << "/tmp/ann-deleted.log" << QByteArray("DeletionLog=/tmp/ann-deleted.log\n");
    QTest::newRow("DeletionLog, to none")
        << "eDeletionLog" << QByteArray("DeletionLog=/tmp/d.log\n") << "/tmp/d.log"
        << "" << QByteArray("DeletionLog=\n");
    // The blanks at the ends are cut and the one inside stays: " /tmp/a b " is written as "/tmp/a
    // b". That is why the second reading below is compared with the trimmed text.
    QTest::newRow("DeletionLog, blanks at the ends") << "eDeletionLog" << QByteArray() << ""
                                                     << " /tmp/a b " << QByteArray("DeletionLog=/tmp/a b\n");
    // ClientId is replaced where it stands, and the other key of the section is kept after it.
    QTest::newRow("Google client id")
        << "eGoogleClientId" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=123.apps\nOther=1\n")
        << "123.apps"
        << "456.apps" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=456.apps\nOther=1\n");
    // A missing section is added at the end of the file; in the next row a missing key is added at
    // the end of its section.
    QTest::newRow("Google client id, no section yet")
        << "eGoogleClientId" << QByteArray() << ""
        << "789.apps" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=789.apps\n");
    QTest::newRow("Google client secret, beside the id")
        << "eGoogleClientSecret" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=123.apps\n") << ""
        << "GOCSPX-x" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=123.apps\nClientSecret=GOCSPX-x\n");
    // The section of one provider is not the other's.
    QTest::newRow("Microsoft client id")
        << "eMicrosoftClientId" << QByteArray("[OAuth2 pop.gmail.com]\nClientId=g\n") << ""
        << "ms-id"
        << QByteArray("[OAuth2 pop.gmail.com]\nClientId=g\n"
                      "[OAuth2 outlook.office365.com]\nClientId=ms-id\n");
}

void TestSettingsForm::eachFieldReadAndWritten() {
    QFETCH(QString, widget);
    QFETCH(QByteArray, inFile);
    QFETCH(QString, shown);
    QFETCH(QString, set);
    QFETCH(QByteArray, written);
    // The authority's path lies in a temporary folder that differs from run to run, so the rows
    // hold a mark, replaced here in both the text to set and the bytes expected.
    set.replace(QLatin1String("%ca"), certs_.caFile());
    written.replace("%ca", certs_.caFile().toUtf8());

    Form f;
    QVERIFY(f.open(Base + inFile));
    QWidget* field = f.widget(widget);
    QVERIFY(field);
    QCOMPARE(valueOf(field), shown);
    setValue(field, set);
    // Stands in for the message boxes before OK is pressed, so that a refusal is recorded and
    // fails the check below.
    ScriptedBoxes boxes;
    f.ok();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(f.form->result(), int(QDialog::Accepted));
    // The whole file is compared, so a lost comment, a changed unknown key or a moved section
    // fails here as well as a wrong value.
    QCOMPARE(contentOf(f.ini()), Base + written);

    // What was written is what the window shows next time.
    Form again;
    // A second window in a second folder reads the bytes just proved equal to the written file, so
    // writing and reading are checked against each other.
    QVERIFY(again.open(Base + written));
    QCOMPARE(valueOf(again.widget(widget)), set.trimmed());
}

void TestSettingsForm::cancelOrNoChangeWritesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("OK without a change") << "ok";
}

void TestSettingsForm::cancelOrNoChangeWritesNothing() {
    QFETCH(QString, how);
    // Spellings the window shows as another word, which a needless write would change.
    const QByteArray file =
        Base + "Security=SSL\r\nPipelining = \"Off\"\r\nBatchSize=0x10\r\nAccounts=  b@x a@x\r\n";
    // As an example, Security=SSL is shown as auto and BatchSize=0x10 as 16. Writing these fields
    // back unasked would turn them into "auto" and "16" and would lose the carriage returns or the
    // quotes.
    Form f;
    QVERIFY(f.open(file));
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // In the OK case no field is touched. In the other two, fields of several kinds are changed
    // and the first account, b@x, is forgotten, so that giving up must drop a pending removal as
    // well as the edits.
    if (how != QLatin1String("ok")) {
        setValue(f.form->cbSecurity, QStringLiteral("none"));
        setValue(f.form->cbPipelining, QStringLiteral("checked"));
        setValue(f.form->seBatchSize, QStringLiteral("3"));
        setValue(f.form->eDeletionLog, QStringLiteral("/tmp/log"));
        setValue(f.form->eGoogleClientId, QStringLiteral("id"));
        f.form->lbAccounts->setCurrentRow(0);
        f.form->btnForget->click();
    }
    ScriptedBoxes boxes;
    if (how == QLatin1String("cancel"))
        f.form->buttons->button(QDialogButtonBox::Cancel)->click();
    else if (how == QLatin1String("esc"))
        QTest::keyClick(f.form->cbSecurity, Qt::Key_Escape);
    else
        f.ok();
    // Checked beside the result because a dialog's result is Rejected from the start: without
    // this, a Cancel that did nothing would look the same as one that closed the window.
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.form->result(), how == QLatin1String("ok") ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(contentOf(f.ini()), file);
}

void TestSettingsForm::aBadCaFileIsRefused_data() {
    QTest::addColumn<QString>("name"); // in the test's folder; empty: the folder itself
    QTest::addColumn<QByteArray>("content");
    // A chosen file is checked when the chooser returns, a typed one when OK is pressed. The two
    // ways share the same message.
    QTest::addColumn<bool>("typed"); // typed into the field and confirmed with OK, not chosen
    QTest::newRow("no certificate in it") << "notes.pem" << QByteArray("just some text\n") << false;
    QTest::newRow("empty") << "empty.pem" << QByteArray() << false;
    QTest::newRow("a folder") << "" << QByteArray() << false;
    QTest::newRow("missing") << "gone.pem" << QByteArray() << false;
    // The opening line of a certificate with nothing after it: finding that line is not enough to
    // accept a file.
    QTest::newRow("typed, no certificate in it")
        << "notes.pem" << QByteArray("-----BEGIN CERTIFICATE-----\n") << true;
    QTest::newRow("typed, missing") << "gone.pem" << QByteArray() << true;
}

void TestSettingsForm::aBadCaFileIsRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, typed);
    const QByteArray file = Base + "CAFile=/etc/ssl/was.pem\n";
    Form f;
    QVERIFY(f.open(file));
    const QString path = name.isEmpty() ? f.folder.path() : f.folder.filePath(name);
    // "gone.pem" is left unwritten so that it is missing, and with an empty name the path is the
    // folder, which exists already.
    if (!name.isEmpty() && name != QLatin1String("gone.pem"))
        QVERIFY(writeFile(path, content));
    // The expected reason is taken from net::readCaFile() itself, so its wording can change
    // without this test. What the test asks of it is that it names the path.
    const QString problem = net::readCaFile(path).problem;
    QVERIFY(problem.contains(path));

    ScriptedBoxes boxes;
    if (typed) {
        f.form->eCAFile->setText(path);
        f.ok();
        QVERIFY(f.form->result() != QDialog::Accepted);
        // The window was not shown, so the application may have no focus widget at all; the focus
        // is compared just when there is one.
        QCOMPARE(QApplication::focusWidget() ? f.form->eCAFile->hasFocus() : true, true);
    } else {
        f.form->chooseCaFile = [&](const QString& current) {
            // QCOMPARE leaves by a plain return when it fails, which does not compile in a
            // function that returns a QString. The inner lambda returns nothing, so the macro can
            // stand there.
            [&] { QCOMPARE(current, QStringLiteral("/etc/ssl/was.pem")); }();
            return path;
        };
        f.form->btnCAFile->click();
        // A refused choice does not reach the field: the path from the file is still in it.
        QCOMPARE(f.form->eCAFile->text(), QStringLiteral("/etc/ssl/was.pem"));
    }
    QCOMPARE(boxes.shown, (QList<ShownBox>{{BoxKind::Error, box::CaFileRefused.toString().arg(problem)}}));
    QCOMPARE(contentOf(f.ini()), file);
}

void TestSettingsForm::aDeletionLogNoCleanCouldOpenIsRefused_data() {
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("problem");
    // %1 in the expected problem is the test's temporary folder, filled in when the box is
    // compared.
    QTest::newRow("in a folder that does not exist") << "gone/deleted.log"
                                                     << "The folder %1/gone does not exist.";
    QTest::newRow("a folder") << "logs"
                              << "It is a folder, not a file.";
    QTest::newRow("a FIFO") << "fifo"
                            << "It is a FIFO, not a regular file.";
}

void TestSettingsForm::aDeletionLogNoCleanCouldOpenIsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    Form f;
    QVERIFY(f.open(Base));
    // Serves twice: as the path that is a folder, and later as the existing folder for a log that
    // is accepted.
    QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("logs")));
    // Opening a FIFO to write can block until something reads from it, so it has to be told by its
    // type and not by trying to open it.
    QVERIFY(::mkfifo(QFile::encodeName(f.folder.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0);
    const QString path = f.folder.filePath(name);

    ScriptedBoxes boxes;
    f.form->eDeletionLog->setText(path);
    f.ok();
    QVERIFY(f.form->result() != QDialog::Accepted);
    QCOMPARE(QApplication::focusWidget() ? f.form->eDeletionLog->hasFocus() : true, true);
    // The box gives the path, a colon and the reason, as in "<folder>/gone/deleted.log: The folder
    // <folder>/gone does not exist." A reason without %1 passes through arg() unchanged, though Qt
    // prints a warning.
    QCOMPARE(boxes.shown,
             (QList<ShownBox>{{BoxKind::Error, box::DeletionLogNotOpened.toString().arg(
                                                   path + ": " + problem.arg(f.folder.path()))}}));
    QCOMPARE(contentOf(f.ini()), Base);

    // A new file in a folder that exists is what a clean creates.
    boxes.shown.clear();
    // The same window is used again after the refusal, so a refused OK must leave it able to take
    // a corrected path.
    f.form->eDeletionLog->setText(f.folder.filePath(QStringLiteral("logs/deleted.log")));
    f.ok();
    QCOMPARE(f.form->result(), int(QDialog::Accepted));
    QVERIFY(boxes.shown.isEmpty());
    // OK checks that the log could be created but does not create it.
    QVERIFY(!QFile::exists(f.folder.filePath(QStringLiteral("logs/deleted.log"))));
}

void TestSettingsForm::aGoodCaFileIsTaken() {
    Form f;
    QVERIFY(f.open(Base));
    ScriptedBoxes boxes;
    f.form->chooseCaFile = [&](const QString&) { return certs_.caFile(); };
    f.form->btnCAFile->click();
    QCOMPARE(f.form->eCAFile->text(), certs_.caFile());
    // A chooser given up on keeps the field.
    f.form->chooseCaFile = [](const QString&) { return QString(); };
    f.form->btnCAFile->click();
    QCOMPARE(f.form->eCAFile->text(), certs_.caFile());
    QVERIFY(boxes.shown.isEmpty());

    // The chooser of the deletion log works the same way: the path it returns goes into the field.
    f.form->chooseDeletionLog = [](const QString&) { return QStringLiteral("/tmp/chosen.log"); };
    f.form->btnDeletionLog->click();
    QCOMPARE(f.form->eDeletionLog->text(), QStringLiteral("/tmp/chosen.log"));
}

void TestSettingsForm::theSecurityChoiceSaysWhatThePasswordRisks_data() {
    QTest::addColumn<QString>("mode");
    // Parts of the explanation, not its full text, so that it can be reworded as long as these
    // points stay in it.
    QTest::addColumn<QStringList>("words");
    QTest::newRow("none") << "none" << QStringList{"unencrypted", "every server"};
    QTest::newRow("auto") << "auto" << QStringList{"unencrypted", "offers no TLS", "loopback"};
    QTest::newRow("tls") << "tls" << QStringList{"first byte", "refused"};
    QTest::newRow("starttls") << "starttls" << QStringList{"STLS", "before the password", "refused"};
}

void TestSettingsForm::theSecurityChoiceSaysWhatThePasswordRisks() {
    QFETCH(QString, mode);
    QFETCH(QStringList, words);
    Form f;
    // From another choice, so that the change itself must bring the words.
    QVERIFY(f.open(Base + (mode == QLatin1String("tls") ? "Security=none\n" : "Security=tls\n")));
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // Measured from the window's own corner, so that a move of the window on the screen does not
    // count as a shift of the field.
    const auto fieldBelow = [&] { return f.form->eCAFile->mapTo(f.form.get(), QPoint(0, 0)); };
    const QPoint before = fieldBelow();
    setValue(f.form->cbSecurity, mode);
    QVERIFY(f.form->lblPlainText->isVisible());
    for (const QString& word : words) {
        QVERIFY2(f.form->lblPlainText->text().contains(word), qPrintable(f.form->lblPlainText->text()));
        // The same words have to be in the combo box's description, because a screen reader that
        // stands on the combo box does not read the label below it.
        QVERIFY(f.form->cbSecurity->accessibleDescription().contains(word));
    }
    // The words differ in length; what follows them stays where it was.
    QApplication::processEvents();
    // A layout is redone by a posted event. Without the processEvents() before this, the old
    // position would be compared with itself and a jump would go unseen.
    QCOMPARE(fieldBelow(), before);
    // The label wraps its text, so the height needed depends on its width. A smaller height would
    // cut off the last words.
    QVERIFY(f.form->lblPlainText->height() >=
            f.form->lblPlainText->heightForWidth(f.form->lblPlainText->width()));
}

// Registered twice: as it is, and at a scale of 2 (tst_usettings_scale2), where the offscreen
// screen of 800 x 600 pixels holds only 400 x 300.
void TestSettingsForm::fitsTheScreenAndNamesItsFile() {
    Form f;
    QVERIFY(f.open(Base + "Accounts=a@x b@x\n"));
    f.form->chooseCaFile = f.form->chooseDeletionLog = [](const QString&) { return QString(); };
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    const QRect screen = f.form->screen()->availableGeometry();
    QVERIFY2(screen.contains(f.form->geometry()),
             qPrintable(QStringLiteral("%1 x %2 at %3, %4 on a screen of %5 x %6")
                            .arg(f.form->width())
                            .arg(f.form->height())
                            .arg(f.form->x())
                            .arg(f.form->y())
                            .arg(screen.width())
                            .arg(screen.height())));
    // Compares in screen coordinates and asks for the whole widget: a button cut by the screen's
    // edge fails.
    const auto onScreen = [&](QWidget* widget) {
        return widget->isVisible() &&
               screen.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    };
    for (const QDialogButtonBox::StandardButton button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        QVERIFY(onScreen(f.form->buttons->button(button)));

    QCOMPARE(f.form->eSettingsFile->text(), QDir::toNativeSeparators(f.ini()));
    QVERIFY(f.form->eSettingsFile->isReadOnly());
    QVERIFY(onScreen(f.form->eSettingsFile));

    // Every field, reached by Tab or by its access key, is scrolled into view: all of it, or for
    // a list taller than the view can take, its top with the current row.
    const QRect viewport(f.form->scroller->viewport()->mapToGlobal(QPoint(0, 0)),
                         f.form->scroller->viewport()->size());
    // With an empty view, no field could be seen in it, and the checks below would say little
    // about scrolling.
    QVERIFY(viewport.height() > 0);
    // A list 300 pixels tall in a view of 150 cannot be shown whole: it passes when its top left
    // corner is in the view and at least one line of text shows. A field scrolled out of view
    // shares no area with it, gives a height of 0 and fails.
    const auto inView = [&](QWidget* widget) {
        const QRect field(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const int shown = viewport.intersected(field).height();
        return shown == field.height() ||
               (viewport.contains(field.topLeft()) && shown >= widget->fontMetrics().height());
    };
    // The order makes the view scroll both ways: down to the accounts, up to the security choice,
    // and down again.
    for (QWidget* field : std::initializer_list<QWidget*>{f.form->lbAccounts, f.form->cbSecurity,
                                                          f.form->eMicrosoftClientId}) {
        field->setFocus(Qt::ShortcutFocusReason);
        // Tried again for a while, since the scrolling may follow the focus change by a turn of
        // the event loop.
        QTRY_VERIFY2(inView(field), qPrintable(field->objectName()));
    }
    f.form->cbSecurity->setFocus();
    QWidget* focus = f.form->cbSecurity;
    // Walks by Tab until the file's name is reached, which ends the loop. Controls outside the
    // scrolled area, such as the dialog's buttons, are passed without the check of the view.
    while (focus != f.form->eSettingsFile) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (f.form->scroller->widget()->isAncestorOf(focus))
            QTRY_VERIFY2(inView(focus), qPrintable(focus->objectName()));
    }
}

void TestSettingsForm::forgettingAccounts() {
    Form f;
    QVERIFY(f.open(Base + "Accounts=c@x b@x a@x\n"));
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QApplication::setActiveWindow(f.form.get());
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QCOMPARE(valueOf(f.form->lbAccounts), QStringLiteral("c@x|b@x|a@x"));
    QVERIFY(!f.form->btnForget->isEnabled()); // nothing chosen yet

    // From the keyboard: to the list, down to the second, Alt+F, and again on the one that
    // took its place.
    QTest::keyClick(f.form.get(), Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(f.form->lbAccounts->hasFocus());
    // Starts at c@x, so that Down goes to b@x, the one in the middle. Removing it shows which
    // neighbour becomes current.
    f.form->lbAccounts->setCurrentRow(0);
    QTest::keyClick(f.form->lbAccounts, Qt::Key_Down);
    // A button's access key presses it a moment later, as a click shown on the screen.
    QTest::keyClick(f.form.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(valueOf(f.form->lbAccounts), QStringLiteral("c@x|a@x"));
    // The row after the removed one is current now, so a second Alt+F removes a@x with no new
    // choice.
    QCOMPARE(f.form->lbAccounts->currentItem()->text(), QStringLiteral("a@x"));
    QTest::keyClick(f.form.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(valueOf(f.form->lbAccounts), QStringLiteral("c@x"));
    f.ok();
    // The list changes in the window first and reaches the file with OK. The accounts left are
    // written on one line.
    QCOMPARE(contentOf(f.ini()), Base + "Accounts=c@x\n");
}

void TestSettingsForm::aFileThatCannotBeWrittenKeepsTheWindowOpen() {
    QTemporaryDir folder;
    // The folder "gone" is not created, so no file can be written in it. The window is built
    // directly here because Form::open() would need to write the file first.
    const QString ini = folder.filePath(QStringLiteral("gone/plsr.ini"));
    TSettingsForm form(ini, settings::SettingsValues());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A change is needed: OK without one writes nothing and so could not fail.
    setValue(form.cbSecurity, QStringLiteral("tls"));
    ScriptedBoxes boxes;
    form.buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(boxes.shown,
             (QList<ShownBox>{{BoxKind::Error, box::SettingsNotSaved.toString().arg(
                                                   QStringLiteral("Unable to write to ") + ini)}}));
    // The window stays open with the user's entries still in it, and no file was made on the way.
    QVERIFY(form.isVisible());
    QVERIFY(!QFile::exists(ini));
}

void TestSettingsForm::everyFieldByItsAccessKey_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("field");
    QTest::newRow("Alt+O") << int(Qt::Key_O) << "cbProtocol";
    QTest::newRow("Alt+E") << int(Qt::Key_E) << "cbSecurity";
    QTest::newRow("Alt+C") << int(Qt::Key_C) << "eCAFile";
    QTest::newRow("Alt+P") << int(Qt::Key_P) << "cbPipelining";
    QTest::newRow("Alt+R") << int(Qt::Key_R) << "cbRounds";
    QTest::newRow("Alt+D") << int(Qt::Key_D) << "cbDownload";
    QTest::newRow("Alt+Z") << int(Qt::Key_Z) << "seBatchSize";
    QTest::newRow("Alt+L") << int(Qt::Key_L) << "eDeletionLog";
    QTest::newRow("Alt+G") << int(Qt::Key_G) << "eGoogleClientId";
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "eGoogleClientSecret";
    QTest::newRow("Alt+M") << int(Qt::Key_M) << "eMicrosoftClientId";
    QTest::newRow("Alt+A") << int(Qt::Key_A) << "lbAccounts";
}

// The choosers' buttons (Alt+B, Alt+W) are pressed by their keys, which aGoodCaFileIsTaken
// covers by the click.
void TestSettingsForm::everyFieldByItsAccessKey() {
    QFETCH(int, key);
    QFETCH(QString, field);
    Form f;
    QVERIFY(f.open(Base));
    // A chooser must not open a dialog of the desktop's in the test.
    f.form->chooseCaFile = f.form->chooseDeletionLog = [](const QString&) { return QString(); };
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    // The focus starts outside the fields, so that each row has to move it. Left at its first
    // place, a row for the field that has it already would pass without the key doing anything.
    f.form->buttons->button(QDialogButtonBox::Cancel)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), Qt::AltModifier);
    // For a moment there may be no focus widget; the empty name then makes the comparison try
    // again.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), field);
}

void TestSettingsForm::screenReadersNameEveryControlAndF1OpensItsPage() {
    Form f;
    // One account is needed for the walk below: a disabled button takes no Tab, and btnForget is
    // enabled just when an account is current.
    QVERIFY(f.open(Base + "Accounts=a@x\n"));
    f.form->show();
    QApplication::setActiveWindow(f.form.get());
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    // Tab goes through the controls as they stand, top to bottom, and each has a name to be
    // read out.
    QStringList order;
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first);
    QWidget* focus = first;
    do {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
        QVERIFY(accessible);
        // A label's "&" marks its access key and is not read out, so a name made of that and
        // blanks counts as empty.
        QVERIFY2(!accessible->text(QAccessible::Name).remove(u'&').trimmed().isEmpty(),
                 qPrintable(focus->objectName()));
        // Controls without an object name are checked for a spoken name as well, but left out of
        // the order. The limit of 40 names ends the loop if Tab runs in a circle that does not
        // come back to the first control.
        if (!focus->objectName().isEmpty()) // the dialog's own buttons, in the desktop's order
            order << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus);
    } while (focus != first && order.size() < 40);
    QCOMPARE(order, (QStringList{"cbProtocol", "cbSecurity", "eCAFile", "btnCAFile", "cbPipelining",
                                 "cbRounds", "cbDownload", "seBatchSize", "eDeletionLog", "btnDeletionLog",
                                 "eGoogleClientId", "eGoogleClientSecret", "eMicrosoftClientId", "lbAccounts",
                                 "btnForget", "lbNamedAccounts", "btnAdd", "eSettingsFile"}));

    QList<help::Request> asked;
    help::setViewer([&](const help::Request& request) { asked << request; });
    QTest::keyClick(f.form->eCAFile, Qt::Key_F1);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].page, QUrl(QStringLiteral("qrc:/help/settings.html#window")));
    QCOMPARE(asked[0].owner, f.form.get());

    // The real viewer: the help window, owned by the settings window, at its section.
    help::setViewer({});
    QTest::keyClick(f.form->eCAFile, Qt::Key_F1);
    // The help window must be a direct child of the settings window: it is destroyed with it, and
    // Qt lets the children of a modal window be used while the other windows are blocked.
    const auto windows = f.form->findChildren<help::HelpWindow*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows[0]->currentPage(), QUrl(QStringLiteral("qrc:/help/settings.html#window")));
    // The address alone would not show that the page was found; the text proves that it was
    // loaded.
    QVERIFY(windows[0]->browser()->toPlainText().contains(QStringLiteral("The settings window")));
}

void TestSettingsForm::theMenuItemOpensItAndTheNextCleanUsesIt() {
    Window w(Base + "Security=tls\nPort=995\n");
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QCOMPARE(w.form->Settings1->text(), QStringLiteral("&Settings..."));
    QVERIFY(w.form->File1->actions().contains(w.form->Settings1));
    QCOMPARE(w.form->Settings1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(w.state.Security, SecurityMode::Tls);

    // Cancel: nothing changes, in the file or in what the next clean runs with.
    const QByteArray before = contentOf(w.ini());
    // Queued before the menu item is triggered. trigger() comes back once the settings window is
    // closed, so the file and the state can be compared on the next lines.
    onSettingsWindow([](TSettingsForm& form) { setValue(form.cbSecurity, QStringLiteral("none")); },
                     QDialogButtonBox::Cancel);
    w.form->Settings1->trigger();
    QCOMPARE(contentOf(w.ini()), before);
    QCOMPARE(w.state.Security, SecurityMode::Tls);

    onSettingsWindow(
        [](TSettingsForm& form) {
            QCOMPARE(valueOf(form.cbSecurity), QStringLiteral("tls"));
            setValue(form.cbSecurity, QStringLiteral("none"));
            setValue(form.seBatchSize, QStringLiteral("7"));
            setValue(form.cbDownload, QStringLiteral("checked"));
        },
        QDialogButtonBox::Ok);
    w.form->Settings1->trigger();
    // The state takes the new values as soon as OK is pressed, with no restart and no second
    // reading by the test.
    QCOMPARE(w.state.Security, SecurityMode::None);
    QCOMPARE(w.state.BatchSize, 7);
    QVERIFY(w.state.Download);
    QCOMPARE(w.state.POPPort, 995);
    QCOMPARE(w.state.AppFolder, w.folder.path() + u'/'); // the rest of the state as it was
    // Security is replaced where it stood, before Port, and the two keys that were missing follow
    // at the end of the section. Keys whose fields did not change are not added.
    QCOMPARE(contentOf(w.ini()), Base + "Security=none\nPort=995\nBatchSize=7\nDownload=1\n");

    // Closing the main window afterwards writes its own keys and keeps the new ones.
    w.form->close();
    // Read key by key and not compared as bytes, since closing the main window may change its own
    // keys in the same file.
    const TIniFile ini(w.ini());
    QCOMPARE(ini.ReadString(QStringLiteral("settings"), QStringLiteral("Security"), QString()),
             QStringLiteral("none"));
    QCOMPARE(ini.ReadString(QStringLiteral("other"), QStringLiteral("Key"), QString()),
             QStringLiteral("value"));
}

void TestSettingsForm::anAccountIsOfferedOnceItsLoginWasAccepted_data() {
    QTest::addColumn<QByteArray>("passReply");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("accepted: in front")
        << QByteArray("+OK Logged in.\r\n") << QStringList{"bob@mailhost", "a@x", "b@x"};
    // A refused login leaves the list in the order of the file, so a mistyped account is not put
    // in front.
    QTest::newRow("refused: not kept")
        << QByteArray("-ERR Authentication failed.\r\n") << QStringList{"a@x", "b@x", "bob@mailhost"};
}

void TestSettingsForm::anAccountIsOfferedOnceItsLoginWasAccepted() {
    QFETCH(QByteArray, passReply);
    QFETCH(QStringList, offered);
    // bob@mailhost is there already, last: an accepted login moves it to the front.
    Window w(Base + "Accounts=a@x b@x bob@mailhost\n");
    QCOMPARE(w.offered(), (QStringList{"a@x", "b@x", "bob@mailhost"}));
    ScriptedBoxes boxes;
    w.cleanTo(QStringLiteral("bob@mailhost"), passReply);
    QCOMPARE(w.offered(), offered);
    // The file holds the same order as the completer, joined by single blanks: "bob@mailhost a@x
    // b@x" after an accepted login.
    QCOMPARE(TIniFile(w.ini()).ReadString(QStringLiteral("settings"), QStringLiteral("Accounts"), QString()),
             offered.join(u' '));
    // "secret" is the password cleanTo() types; saving the accounts must not bring it into the
    // file.
    QVERIFY(!contentOf(w.ini()).contains("secret"));
}

void TestSettingsForm::choosingACompletionWithEnterDoesNotClean() {
    Window w(Base + "Accounts=carol@pop.example.com bob@mailhost\n");
    QApplication::setActiveWindow(w.form.get());
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.form->ePOPAcc->clear();
    w.form->ePOPAcc->setFocus();
    ScriptedBoxes boxes;
    // A capital B has to find bob@mailhost, so the match ignores case. The other account does not
    // begin with it.
    QTest::keyClicks(w.form->ePOPAcc, QStringLiteral("B"));
    QAbstractItemView* popup = w.form->accountCompleter->popup();
    QTRY_VERIFY(popup->isVisible());
    // This is the popup's filtered model, not the full list that offered() reads, so one row means
    // that carol's account was left out.
    QCOMPARE(popup->model()->rowCount(), 1);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(w.form->ePOPAcc->text(), QStringLiteral("bob@mailhost"));
    QTRY_VERIFY(w.form->ePsw->hasFocus());
    // The password field is empty, so a clean started by this Enter would have shown a box about
    // it. No box means that the Enter was used up by the completion.
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(w.form->btnClean->isEnabled());

    // The next Enter in the field is the user's own: it cleans (and, without a password, says so).
    w.form->ePOPAcc->setFocus();
    // Lets the events left by the completion run out first, so that the next Enter is taken as a
    // new one.
    QTest::qWait(10);
    QTest::keyClick(w.form->ePOPAcc, Qt::Key_Return);
    // The box about the missing password is the proof that this Enter did start a clean.
    QCOMPARE(boxes.shown, (QList<ShownBox>{{BoxKind::Error, box::AccountOrPasswordMissing.toString()}}));
}

PLSR_GUI_TEST_MAIN(TestSettingsForm)
#include "tst_usettings.moc"
