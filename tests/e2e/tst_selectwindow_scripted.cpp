// The Select Messages window of the real program window, on the real socket component, against a
// scripted server: the list read into the table, the rows a filter field selects deleted after
// the question, and the last box; or nothing deleted when the window closes at the choice. Each
// box is answered from the keyboard.

#include "GuiTestMain.h"
#include "MessageTableModel.h"
#include "e2e/BoxAnswerer.h"
#include "platform/gui/StatusBar.h"
#include "support/ScriptedPop3Server.h"
#include "uSelect.h"
#include "uUtama.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace plsr;
using namespace plsr::test;

namespace {

struct RealWindow {
    QTemporaryDir folder;
    CleanState state;
    std::unique_ptr<TMainForm> form;

    explicit RealWindow(quint16 port) {
        QFile file(folder.filePath(QStringLiteral("plsr.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write("[settings]\nNeedConfirm=1\nPort=" + QByteArray::number(port) + "\nLastPOP=\n");
        file.close();
        form = std::make_unique<TMainForm>(state, folder.path() + u'/');
    }

    // Types the account and password, then Ctrl+L: the selection window, reading the list.
    TSelectForm* openSelection() {
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            return nullptr;
        QTest::keyClicks(form->ePOPAcc, QStringLiteral("carol@127.0.0.1"));
        QTest::keyClicks(form->ePsw, QStringLiteral("pw"));
        QTest::keyClick(form->ePsw, Qt::Key_L, Qt::ControlModifier);
        return form->selectForm();
    }
};

// Greeted and logged in as carol; the CAPA after the login lists `capabilities`.
ScriptedPop3Server& loggedIn(ScriptedPop3Server& server, const QByteArrayList& capabilities) {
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
        .send("+OK");
    for (const QByteArray& capability : capabilities)
        server.send(capability);
    return server.send(".");
}

// The check after the deletion: the first session's lists stand, so no HELO and no CAPA after the
// login (the one before it, refused then, is asked again).
ScriptedPop3Server& checkLoggedIn(ScriptedPop3Server& server) {
    return server.send("+OK ready")
        .expectLine("CAPA")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.");
}

// The header of message `no` of the list, as TOP n 0 gives it (at `at` in a later session).
ScriptedPop3Server& header(ScriptedPop3Server& server, int no, int at) {
    const QByteArrayList senders{"alice@example.org", "bob@example.org", "Carol <carol@example.org>"};
    return server.expectLine("TOP " + QByteArray::number(at) + " 0")
        .send("+OK")
        .send("From: " + senders[no - 1])
        .send("Subject: message " + QByteArray::number(no))
        .send("Date: Mon, 7 Dec 2026 10:00:00 +0000")
        .send("")
        .send(".");
}

// Logged in, a server that lists UIDL and TOP, and the list of three messages read.
ScriptedPop3Server& loginAndList(ScriptedPop3Server& server) {
    loggedIn(server, {"UIDL", "TOP"});
    server.expectLine("STAT").send("+OK 3 3000");
    server.expectLine("UIDL").send("+OK").send("1 id-a").send("2 id-b").send("3 id-c").send(".");
    server.expectLine("LIST").send("+OK").send("1 100").send("2 2000").send("3 900").send(".");
    for (int no = 1; no <= 3; ++no)
        header(server, no, no);
    return server;
}

// Acts as the user once the window waits for the choice. The window
// waits in an event loop of its own, under whatever the test was waiting for: the user's turn
// comes from a timer, as a box's answer does.
class AtTheChoice : public QObject {
public:
    AtTheChoice(TSelectForm* window, std::function<void()> user) : window_(window), user_(std::move(user)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!done && window_->choosing()) {
                done = true;
                user_();
            }
        });
        timer_.start(20);
    }
    bool done = false;

private:
    TSelectForm* window_;
    std::function<void()> user_;
    QTimer timer_;
};

} // namespace

class TestSelectWindowScripted : public QObject {
    Q_OBJECT
private slots:
    void theSelectedMessagesAreDeleted();
    void closedAtTheChoiceDeletesNothing();
    void aLaterSessionFindsTheChosenByTheirIds();
    void withoutIdsTheListsSessionDeletes();
};

void TestSelectWindowScripted::theSelectedMessagesAreDeleted() {
    ScriptedPop3Server server;
    // The list's session ends once the list is read, nothing marked; the deletion has its own.
    loginAndList(server).stall().nextSession();
    loggedIn(server, {"UIDL", "TOP"});
    server.expectLine("STAT").send("+OK 3 3000");
    server.expectLine("UIDL").send("+OK").send("1 id-a").send("2 id-b").send("3 id-c").send(".");
    server.expectLine("LIST").send("+OK").send("1 100").send("2 2000").send("3 900").send(".");
    // The chosen ones' headers, read again to tell them from others under the same ids.
    header(server, 2, 2);
    header(server, 3, 3);
    server.expectLine("DELE 2").send("+OK").expectLine("DELE 3").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    // The check: the two chosen messages are gone, the other one is still there.
    checkLoggedIn(server);
    server.expectLine("STAT").send("+OK 1 100").expectLine("UIDL").send("+OK").send("1 id-a").send(".");
    server.stall();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return); // "&Yes" to the question, "OK" to the rest
    TSelectForm* select = w.openSelection();
    QVERIFY(select);
    // Typed while the list is read: the filter selects once the list is whole.
    QTest::keyClicks(select->eLargerThan, QStringLiteral("500"));
    QString selection;
    int rows = 0;
    QString thirdFrom;
    AtTheChoice user(select, [&] {
        rows = select->messages().rowCount();
        thirdFrom = select->messages().index(2, MessageTableModel::From).data().toString();
        selection = select->lblSelection->text();
        QApplication::setActiveWindow(select);
        QTest::keyClick(select, Qt::Key_D, Qt::AltModifier); // "&Delete Selected"
    });

    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() == 2, 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rows, 3);
    QCOMPARE(thirdFrom, QStringLiteral("Carol <carol@example.org>"));
    QCOMPARE(selection, QStringLiteral("2 of 3 selected, 2.8 KB"));
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to delete 2 message(s) from 'carol' mailbox ?",
                          "Information: 2 message(s) have been deleted."}));
    // The deleted rows have left; nothing is selected.
    QCOMPARE(select->messages().rowCount(), 1);
    QCOMPARE(select->messages().message(0).uidl, QStringLiteral("id-a"));
    QVERIFY(!select->btnDelete->isEnabled());
    // The main window's own clean is there again once the window has closed.
    QApplication::setActiveWindow(select);
    QVERIFY(QTest::qWaitForWindowActive(select));
    QTest::keyClick(select, Qt::Key_Escape);
    QVERIFY(!select->isVisible());
    QVERIFY(w.form->btnClean->isEnabled());
}

void TestSelectWindowScripted::closedAtTheChoiceDeletesNothing() {
    ScriptedPop3Server server;
    loginAndList(server).stall();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return);
    TSelectForm* select = w.openSelection();
    QVERIFY(select);
    AtTheChoice user(select, [&] {
        select->tvMessages->selectAll();
        select->close();
    });
    QTRY_VERIFY_WITH_TIMEOUT(user.done, 20000);
    QVERIFY(server.waitForClientClose());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QVERIFY2(!server.received().contains("DELE") && !server.received().contains("QUIT"),
             server.received().constData());
    QVERIFY(answerer.seen.isEmpty());
}

// The user chooses for a while; meanwhile another client removes a message before the chosen
// ones and new mail comes. The session of the deletion finds the chosen messages by their ids,
// at their new numbers, and deletes nothing else; only their rows leave. Read Again then reads
// the mailbox as it is now.
void TestSelectWindowScripted::aLaterSessionFindsTheChosenByTheirIds() {
    ScriptedPop3Server server;
    loginAndList(server).stall().nextSession();
    loggedIn(server, {"UIDL", "TOP"});
    server.expectLine("STAT").send("+OK 3 3400");
    server.expectLine("UIDL").send("+OK").send("1 id-b").send("2 id-c").send("3 id-d").send(".");
    server.expectLine("LIST").send("+OK").send("1 2000").send("2 900").send("3 500").send(".");
    header(server, 2, 1);
    header(server, 3, 2);
    server.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally().nextSession();
    // The check.
    checkLoggedIn(server);
    server.expectLine("STAT").send("+OK 1 500").expectLine("UIDL").send("+OK").send("1 id-d").send(".");
    server.stall().nextSession();
    // Read again.
    loggedIn(server, {"UIDL", "TOP"});
    server.expectLine("STAT").send("+OK 1 500");
    server.expectLine("UIDL").send("+OK").send("1 id-d").send(".");
    server.expectLine("LIST").send("+OK").send("1 500").send(".");
    server.expectLine("TOP 1 0").send("+OK").send("From: dave@example.org").send("").send(".");
    server.stall();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return);
    TSelectForm* select = w.openSelection();
    QVERIFY(select);
    QTest::keyClicks(select->eLargerThan, QStringLiteral("500"));
    QTRY_VERIFY_WITH_TIMEOUT(select->choosing(), 20000);
    QVERIFY(server.waitForClientClose(0)); // the list's session is over
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(select->sbStatus->panelText(), QStringLiteral("3 messages listed"));
    QCOMPARE(select->lblSelection->text(), QStringLiteral("2 of 3 selected, 2.8 KB"));
    QVERIFY(select->btnDelete->isEnabled());

    QApplication::setActiveWindow(select);
    QVERIFY(QTest::qWaitForWindowActive(select));
    QTest::keyClick(select, Qt::Key_D, Qt::AltModifier); // "&Delete Selected"
    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() == 2 && !select->running(), 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to delete 2 message(s) from 'carol' mailbox ?",
                          "Information: 2 message(s) have been deleted."}));
    QVERIFY2(!server.received(1).contains("DELE 3"), server.received(1).constData());
    QCOMPARE(select->messages().rowCount(), 1);
    QCOMPARE(select->messages().message(0).uidl, QStringLiteral("id-a"));
    QVERIFY(select->isVisible());

    QVERIFY(select->btnReadAgain->isEnabled());
    QApplication::setActiveWindow(select);
    QVERIFY(QTest::qWaitForWindowActive(select));
    QTest::keyClick(select, Qt::Key_A, Qt::AltModifier); // "Read &Again"
    QTRY_VERIFY_WITH_TIMEOUT(select->choosing() && server.sessionCount() == 4, 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(select->messages().rowCount(), 1);
    QCOMPARE(select->messages().message(0).uidl, QStringLiteral("id-d"));
    QCOMPARE(select->sbStatus->panelText(), QStringLiteral("1 messages listed"));
    select->close();
    QVERIFY(server.waitForClientClose(3));
    QVERIFY(!server.received(3).contains("DELE") && !server.received(3).contains("QUIT"));
}

// A server that lists no ids: no later session could tell the messages apart, so the session
// that read the list waits for the choice and deletes by its own numbers.
void TestSelectWindowScripted::withoutIdsTheListsSessionDeletes() {
    ScriptedPop3Server server;
    loggedIn(server, {"TOP"});
    server.expectLine("STAT").send("+OK 3 3000");
    server.expectLine("LIST").send("+OK").send("1 100").send("2 2000").send("3 900").send(".");
    for (int no = 1; no <= 3; ++no)
        server.expectLine("TOP " + QByteArray::number(no) + " 0")
            .send("+OK")
            .send("Subject: message " + QByteArray::number(no))
            .send("")
            .send(".");
    server.expectLine("DELE 2").send("+OK").expectLine("DELE 3").send("+OK");
    server.expectLine("QUIT").send("+OK bye").closeNormally();
    QVERIFY(server.listen());

    RealWindow w(server.port());
    BoxAnswerer answerer(Qt::Key_Return);
    TSelectForm* select = w.openSelection();
    QVERIFY(select);
    QTest::keyClicks(select->eLargerThan, QStringLiteral("500"));
    bool held = false;
    AtTheChoice user(select, [&] {
        held = select->holdingListSession();
        QApplication::setActiveWindow(select);
        QTest::keyClick(select, Qt::Key_D, Qt::AltModifier);
    });
    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() == 2 && !select->running(), 20000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QVERIFY(held);
    QCOMPARE(server.sessionCount(), 1);
    QCOMPARE(answerer.seen,
             QStringList({"Confirm: Are you sure to delete 2 message(s) from 'carol' mailbox ?",
                          "Information: 2 message(s) have been deleted.\nThe server gives its "
                          "messages no usable ids: they were deleted in one session, unchecked."}));
    QCOMPARE(select->messages().rowCount(), 1);
    QCOMPARE(select->messages().message(0).subject, QStringLiteral("message 1"));
    // Nothing could find the one left in another session: Delete waits for Read Again.
    select->tvMessages->selectAll();
    QVERIFY(!select->btnDelete->isEnabled());
    QVERIFY(select->btnReadAgain->isEnabled());
}

PLSR_GUI_TEST_MAIN(TestSelectWindowScripted)
#include "tst_selectwindow_scripted.moc"
