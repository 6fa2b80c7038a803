// Stop (Esc) in the real window, on the real socket component, plain and over TLS, against a
// scripted server: from the key press on, nothing more goes out while "Stop the clean ?" is open;
// No lets the clean go on to its end, Yes ends it without QUIT; and the box and the status line
// after a stop say whether anything is gone. Each box is answered from the keyboard.

#include "GuiTestMain.h"
#include "clean/Deletions.h"
#include "e2e/BoxAnswerer.h"
#include "e2e/Transport.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/StatusBar.h"
#include "support/ScriptedPop3Server.h"
#include "support/TestCertificates.h"
#include "uUtama.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace plsr;
using namespace plsr::test;

namespace {

// The program's window with the server in its settings, as a user would set it: no question
// before the deletions, no check after them; plain text as "auto" allows it on loopback, or TLS.
struct RealWindow {
    QTemporaryDir folder;
    TestCertificates certs;
    CleanState state;
    std::unique_ptr<TMainForm> form;

    bool make(ScriptedPop3Server& server, bool tls) {
        QByteArray settings = "[settings]\nNeedConfirm=0\nRounds=off\nLastPOP=\n";
        if (tls) {
            if (!certs.make(folder.path()))
                return false;
            useTransport(true, server, state, certs);
            settings += "Security=tls\nCAFile=" + certs.caFile().toUtf8() + "\n";
        }
        if (!server.listen())
            return false;
        QFile file(folder.filePath(QStringLiteral("plsr.ini")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(settings + "Port=" + QByteArray::number(server.port()) + "\n");
        file.close();
        form = std::make_unique<TMainForm>(state, folder.path() + u'/');
        return true;
    }

    bool start() {
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        QTest::keyClicks(form->ePOPAcc, QStringLiteral("carol@127.0.0.1"));
        QTest::keyClicks(form->ePsw, QStringLiteral("pw"));
        QTest::mouseClick(form->btnClean, Qt::LeftButton);
        return true;
    }

    // Esc, as the user presses it; returns once the question has been answered.
    void pressStop() {
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form->ePsw, Qt::Key_Escape);
    }
};

// Logged in, `count` messages counted, each deleted (one at a time, or pipelined where the
// server lists PIPELINING), and QUIT answered after `quitPauseMs` (never, when negative). "auto"
// asks for the capabilities before the login, to see whether STLS is offered; over TLS there is
// nothing to ask.
void deleting(ScriptedPop3Server& server, bool tls, int count, int quitPauseMs = 0, bool pipelined = false) {
    server.send("+OK ready");
    if (!tls)
        server.expectLine("CAPA").send("-ERR Unknown command.");
    server.expectLine("HELO carol")
        .send("-ERR Unknown command.")
        .expectLine("USER carol")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA");
    if (pipelined)
        server.send("+OK").send("PIPELINING").send(".");
    else
        server.send("-ERR Unknown command.");
    server.expectLine("STAT").send("+OK " + QByteArray::number(count) + " " + QByteArray::number(count * 10));
    for (int no = 1; no <= count; ++no)
        server.expectLine("DELE " + QByteArray::number(no)).send("+OK");
    server.expectLine("QUIT");
    if (quitPauseMs < 0) {
        server.stall();
        return;
    }
    server.pause(quitPauseMs).send("+OK bye").closeNormally();
}

// Runs the event loop until `done` holds, or the time is out. Unlike QTest::qWaitFor, which
// sleeps between its looks, a loop keeps the round trips of a one-by-one clean at their speed.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer look;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(1);
    loop.exec();
    return done();
}

qsizetype delesReceived(const ScriptedPop3Server& server) {
    return server.received().count("DELE ");
}

// Whether another box is on screen under the one just seen.
bool onTopOfAnother() {
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<MessageDialog*>(widget) && widget->isVisible())
            ++boxes;
    return boxes > 1;
}

constexpr int Messages = 30000;

} // namespace

class TestMainWindowStop : public QObject {
    Q_OBJECT
private slots:
    void nothingGoesOutWhileTheQuestionIsOpen_data();
    void nothingGoesOutWhileTheQuestionIsOpen();
    void stoppedWhileQuitsReplyIsAwaited_data();
    void stoppedWhileQuitsReplyIsAwaited();
};

void TestMainWindowStop::nothingGoesOutWhileTheQuestionIsOpen_data() {
    addTransportColumn();
    QTest::addColumn<bool>("stop"); // the answer to "Stop the clean ?"
    QTest::addColumn<bool>("pipelined");
    for (const bool tls : {false, true}) {
        const char* transport = tls ? "TLS" : "plain";
        QTest::addRow("%s, No goes on", transport) << tls << false << false;
        QTest::addRow("%s, Yes ends without QUIT", transport) << tls << true << false;
    }
    // The DELE already in flight are answered under the question; no more follow them.
    QTest::newRow("plain, pipelined, Yes") << false << true << true;
    QTest::newRow("TLS, pipelined, No") << true << false << true;
}

void TestMainWindowStop::nothingGoesOutWhileTheQuestionIsOpen() {
    QFETCH(bool, tls);
    QFETCH(bool, stop);
    QFETCH(bool, pipelined);
    ScriptedPop3Server server;
    deleting(server, tls, Messages, 0, pipelined);
    RealWindow w;
    QVERIFY(w.make(server, tls));
    // The question stays open for a while, long enough for hundreds of round trips; Return says
    // Yes to it, Esc says No (and either one closes an information box).
    BoxAnswerer answerer(stop ? Qt::Key_Return : Qt::Key_Escape, 800);
    qsizetype atPress = -1;
    qsizetype whileOpen = -1;
    qsizetype atAnswer = -1;
    answerer.onBox = [&](const QString&) {
        QTimer::singleShot(300, [&] {
            if (whileOpen < 0)
                whileOpen = delesReceived(server);
        });
    };
    answerer.readyToAnswer = [&] {
        if (atAnswer < 0 && whileOpen >= 0)
            atAnswer = delesReceived(server);
        return atAnswer >= 0;
    };
    QVERIFY(w.start());
    QVERIFY(runUntil([&] { return server.received().contains("DELE 200\r\n"); }, 20000));
    atPress = delesReceived(server);
    w.pressStop();

    QVERIFY2(atPress < Messages / 2, "the clean was nearly over before Stop: no pause to see");
    // What was on its way when Esc was pressed may still arrive (one DELE, or a window of them);
    // after it, nothing.
    // Pipelined, the first write holds every DELE up to the window's cap: at most that many
    // beyond what the server had read at the press.
    QVERIFY2(whileOpen - atPress <= (pipelined ? Deletions::MaxWindow : 1),
             qPrintable(QStringLiteral("%1 then %2").arg(atPress).arg(whileOpen)));
    QCOMPARE(atAnswer, whileOpen);
    QVERIFY(runUntil([&] { return w.form->btnClean->isEnabled() && answerer.seen.size() == 2; }, 60000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    if (stop) {
        QVERIFY(server.waitForClientClose());
        QVERIFY2(!server.received().contains("QUIT"), server.received().right(200).constData());
        QCOMPARE(delesReceived(server), atAnswer);
        QCOMPARE(answerer.seen,
                 QStringList({"Confirm: Stop the clean ?",
                              "Information: The clean was stopped.\nThe connection was closed without QUIT; "
                              "nothing was deleted."}));
        QCOMPARE(w.form->sbStatus->panelText(), QStringLiteral("Stopped: nothing was deleted"));
    } else {
        QVERIFY(server.waitForScriptEnd());
        QCOMPARE(delesReceived(server), qsizetype(Messages));
        QCOMPARE(answerer.seen, QStringList({"Confirm: Stop the clean ?",
                                             "Information: All message(s) have been deleted."}));
    }
    QVERIFY(!w.form->Stop1->isEnabled());
}

void TestMainWindowStop::stoppedWhileQuitsReplyIsAwaited_data() {
    addTransportColumn();
    QTest::addColumn<int>("quitPauseMs"); // negative: the server never answers QUIT
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("status");
    for (const bool tls : {false, true}) {
        const char* transport = tls ? "TLS" : "plain";
        QTest::addRow("%s, no answer: in doubt", transport)
            << tls << -1
            << QStringList{"Confirm: Stop the clean ?", "Information: The clean was stopped.\nIt was stopped "
                                                        "while waiting for the server to "
                                                        "remove the messages: the deletion is in doubt."}
            << "Stopped: the deletion is in doubt";
        // The clean ends under the question: its box waits for the answer, then says what happened.
        QTest::addRow("%s, answered under the question", transport)
            << tls << 200
            << QStringList{"Confirm: Stop the clean ?", "Information: All message(s) have been deleted."}
            << "";
    }
}

void TestMainWindowStop::stoppedWhileQuitsReplyIsAwaited() {
    QFETCH(bool, tls);
    QFETCH(int, quitPauseMs);
    QFETCH(QStringList, seen);
    QFETCH(QString, status);
    ScriptedPop3Server server;
    deleting(server, tls, 3, quitPauseMs);
    RealWindow w;
    QVERIFY(w.make(server, tls));
    BoxAnswerer answerer(Qt::Key_Return, 800); // Yes: stop
    bool nested = false;
    answerer.onBox = [&](const QString&) { nested = nested || onTopOfAnother(); };
    QVERIFY(w.start());
    QVERIFY(server.waitForReceived("QUIT\r\n", 0, 20000));
    w.pressStop();
    QTRY_VERIFY_WITH_TIMEOUT(w.form->btnClean->isEnabled() && answerer.seen.size() == 2, 20000);
    QTest::qWait(100); // a further box would be on its way by now
    QCOMPARE(answerer.seen, seen);
    QVERIFY(!nested);
    QCOMPARE(w.form->sbStatus->panelText(), status);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
}

PLSR_GUI_TEST_MAIN(TestMainWindowStop)
#include "tst_mainwindow_stop.moc"
