// The Select Messages window of the real program window against our server with Gmail's
// behaviour, over IMAP on the real socket component: the rows a filter field selects are moved to
// the Trash and expunged there, only they; the others stay in INBOX, and the last box says that the
// Trash was emptied of them too.

#include "GuiTestMain.h"
#include "MessageTableModel.h"
#include "e2e/BoxAnswerer.h"
#include "support/ScriptedImapServer.h"
#include "uSelect.h"
#include "uUtama.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace plsr;
using namespace plsr::test;

class TestSelectWindowGmail : public QObject {
    Q_OBJECT
private slots:
    void theFilteredRowsGoThroughTheTrash();
};

void TestSelectWindowGmail::theFilteredRowsGoThroughTheTrash() {
    ScriptedImapServer server;
    for (const char* subject : {"Holiday photos", "Report", "More photos", "Invoice"})
        server.addMessage(subject);
    QVERIFY(server.listen());

    QTemporaryDir folder;
    QFile ini(folder.filePath(QStringLiteral("plsr.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[settings]\nNeedConfirm=1\nLastPOP=\n");
    ini.close();
    CleanState state;
    TMainForm form(state, folder.path() + u'/');
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(form.ePOPAcc, QStringLiteral("imap://bob@127.0.0.1:%1").arg(server.port()));
    QTest::keyClicks(form.ePsw, QStringLiteral("secret"));
    BoxAnswerer answerer(Qt::Key_Return); // "&Yes" to the question, "OK" to the rest
    QTest::keyClick(form.ePsw, Qt::Key_L, Qt::ControlModifier);
    TSelectForm* select = form.selectForm();
    QVERIFY(select);
    QTest::keyClicks(select->eSubject, QStringLiteral("photos"));
    bool chosen = false;
    QTimer atTheChoice;
    connect(&atTheChoice, &QTimer::timeout, this, [&] {
        if (chosen || !select->choosing())
            return;
        chosen = true;
        QApplication::setActiveWindow(select);
        QTest::keyClick(select, Qt::Key_D, Qt::AltModifier); // "&Delete Selected"
    });
    atTheChoice.start(20);

    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() == 2, 20000);
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to delete 2 message(s) from 'bob' mailbox ?",
                          "Information: 2 message(s) have been deleted.\nThe deleted message(s) were also "
                          "removed from [Gmail]/Bin."}));
    QCOMPARE(server.subjects(ScriptedImapServer::Inbox), (QByteArrayList{"Report", "Invoice"}));
    QCOMPARE(server.count(ScriptedImapServer::Trash), 0);
    QCOMPARE(server.allMail(), 2);
    QCOMPARE(select->messages().rowCount(), 2);
    QApplication::setActiveWindow(select);
    QVERIFY(QTest::qWaitForWindowActive(select));
    QTest::keyClick(select, Qt::Key_Escape);
}

PLSR_GUI_TEST_MAIN(TestSelectWindowGmail)
#include "tst_selectwindow_gmail.moc"
