// Pipelining through the real socket component against a scripted server. A server that lists
// PIPELINING and USER before the login gets HELO, the login, CAPA and STAT in one write, and the
// replies, come together, still show every text in order; without either, one command a reply.
// After the login: the DELE commands reach the server together, replies that come in bursts and
// split mid-line are matched with their own commands, and a hang-up with DELE commands outstanding
// ends the clean without QUIT; in plain text and over TLS, where the replies are decrypted while
// the next batch is flushed.

#include "clean/ChoosingWindow.h"
#include "e2e/CleanRig.h"
#include "e2e/Transport.h"
#include "support/ScriptedPop3Server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace plsr;
using namespace plsr::test;

namespace {

ScriptedPop3Server& upToTheDeletions(ScriptedPop3Server& server) {
    server.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR Unknown command.")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK")
        .send("USER")
        .send("PIPELINING")
        .send(".")
        .expectLine("STAT")
        .send("+OK 5 50");
    // All five before any reply: a client that waited for each reply would stall the script here.
    for (int no = 1; no <= 5; ++no)
        server.expectLine("DELE " + QByteArray::number(no));
    return server;
}

} // namespace

class TestPipeliningScripted : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loginInOneWriteWhereListed_data();
    void loginInOneWriteWhereListed();
    void pipelinedLoginRefusals();
    void checkLogsInOneWrite_data();
    void checkLogsInOneWrite();
    void listAsksIdsAndSizesInOneWrite_data();
    void listAsksIdsAndSizesInOneWrite();
    void burstsAndSplitRepliesMatchTheirCommands_data() { addTransportRows(); }
    void burstsAndSplitRepliesMatchTheirCommands();
    void hangUpWithDeleOutstandingSendsNoQuit_data() { addTransportRows(); }
    void hangUpWithDeleOutstandingSendsNoQuit();

private:
    // A clean of dan's mailbox against the server, over the row's transport.
    std::unique_ptr<CleanRig> rigFor(ScriptedPop3Server& server);

    QTemporaryDir folder_;
    TestCertificates certs_;
};

void TestPipeliningScripted::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
}

std::unique_ptr<CleanRig> TestPipeliningScripted::rigFor(ScriptedPop3Server& server) {
    QFETCH(bool, tls);
    CleanState settings;
    useTransport(tls, server, settings, certs_);
    if (!server.listen())
        return nullptr;
    auto rig = std::make_unique<CleanRig>(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"),
                                          server.port(), false);
    rig->state.Security = settings.Security;
    rig->state.CAFile = settings.CAFile;
    return rig;
}

void TestPipeliningScripted::loginInOneWriteWhereListed_data() {
    QTest::addColumn<bool>("tls"); // STLS after the list, on the same connection
    QTest::addColumn<QByteArray>("listed");
    QTest::addColumn<bool>("oneWrite");
    for (const bool tls : {false, true}) {
        const char* t = tls ? "STLS: " : "plain: ";
        QTest::addRow("%sPIPELINING and USER", t) << tls << QByteArray("USER\r\nPIPELINING") << true;
        QTest::addRow("%sno PIPELINING", t) << tls << QByteArray("USER\r\nUIDL") << false;
        QTest::addRow("%sno USER", t) << tls << QByteArray("PIPELINING\r\nSASL PLAIN") << false;
    }
}

void TestPipeliningScripted::loginInOneWriteWhereListed() {
    QFETCH(bool, tls);
    QFETCH(QByteArray, listed);
    QFETCH(bool, oneWrite);
    const QByteArrayList login{"HELO dan", "USER dan", "PASS pw", "CAPA", "STAT"};
    const QByteArrayList replies{"-ERR Unknown command.", "+OK", "+OK Logged in.", "+OK\r\nPIPELINING\r\n.",
                                 "+OK 2 20"};
    ScriptedPop3Server server;
    server.send("+OK ready").expectLine("CAPA").send("+OK\r\n" + listed + (tls ? "\r\nSTLS" : "") + "\r\n.");
    if (tls) {
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
        server.expectLine("STLS").send("+OK Begin TLS").startTls();
    }
    if (oneWrite) {
        // Nothing is answered before the whole login is in: a client that waited for HELO's reply
        // would stall here.
        server.waitForBytes(login.join("\r\n").size() + 2).sendRaw({replies.join("\r\n") + "\r\n"});
    } else {
        for (qsizetype i = 0; i < login.size(); ++i)
            server.expectLine(login[i]).send(replies[i]);
    }
    server.expectLine("DELE 1").expectLine("DELE 2").send("+OK").send("+OK");
    server.expectLine("QUIT").send("+OK Logging out.").closeNormally();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig.state.Security = tls ? SecurityMode::StartTls : SecurityMode::Auto;
    rig.state.CAFile = certs_.caFile();
    rig.state.Rounds = RoundsMode::Off;
    QVERIFY(rig.clean(10000));
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});

    // Each command of the login came in a read of its own, or all of them in one.
    QByteArrayList expected{"CAPA\r\n"};
    if (tls)
        expected << "STLS\r\n";
    if (oneWrite)
        expected << login.join("\r\n") + "\r\n";
    else
        for (const QByteArray& command : login)
            expected << command + "\r\n";
    expected << "DELE 1\r\nDELE 2\r\n"
             << "QUIT\r\n";
    QCOMPARE(server.chunks(), expected);
    // Either way the same texts, each reply after its own command.
    const QStringList shown = rig.window.statusTexts();
    const qsizetype helo = shown.indexOf(QStringLiteral("HELO dan"));
    QVERIFY(helo > 0);
    QCOMPARE(shown.mid(helo, 11),
             QStringList({"HELO dan", "-ERR Unknown command.", "USER dan", "+OK", "PASS *****",
                          "+OK Logged in.", "CAPA", "+OK", "STAT", "2 message(s) detected, total 20 byte(s)",
                          "Deleting message 2"}));
}

// The replies to a pipelined login still decide as they would one at a time: a refused password
// ends the clean before anything else is sent; a refused CAPA after the login leaves STAT's reply
// its own, and the deletions go one at a time.
void TestPipeliningScripted::pipelinedLoginRefusals() {
    const QByteArray login = "HELO dan\r\nUSER dan\r\nPASS pw\r\nCAPA\r\nSTAT\r\n";
    const auto listing = [&](ScriptedPop3Server& server) -> ScriptedPop3Server& {
        return server.send("+OK ready")
            .expectLine("CAPA")
            .send("+OK\r\nUSER\r\nPIPELINING\r\n.")
            .waitForBytes(login.size());
    };
    {
        ScriptedPop3Server server;
        listing(server).sendRaw({"-ERR Unknown command.\r\n+OK\r\n-ERR [AUTH] Authentication failed.\r\n"
                                 "-ERR Unknown command.\r\n-ERR Unknown command.\r\n"});
        QVERIFY(server.listen());
        CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
        QVERIFY(rig.clean(10000));
        QVERIFY(server.waitForClientClose());
        QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::PasswordRefused);
        QVERIFY(rig.window.boxes.at(0).startsWith(QLatin1String("error Invalid password")));
        QCOMPARE(server.received(), "CAPA\r\n" + login); // nothing after the refusal
    }
    {
        ScriptedPop3Server server;
        listing(server).sendRaw({"-ERR Unknown command.\r\n+OK\r\n+OK Logged in.\r\n-ERR Unknown command.\r\n"
                                 "+OK 2 20\r\n"});
        server.expectLine("DELE 1").send("+OK").expectLine("DELE 2").send("+OK");
        server.expectLine("QUIT").send("+OK Logging out.").closeNormally();
        QVERIFY(server.listen());
        CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
        rig.state.Rounds = RoundsMode::Off;
        QVERIFY(rig.clean(10000));
        QVERIFY(server.waitForScriptEnd());
        QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
        QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::Deleted);
        const QStringList shown = rig.window.statusTexts();
        const qsizetype capa = shown.lastIndexOf(QStringLiteral("CAPA"));
        QCOMPARE(shown.mid(capa, 5),
                 QStringList({"CAPA", "-ERR Unknown command.", "STAT",
                              "2 message(s) detected, total 20 byte(s)", "Deleting message 1"}));
        QVERIFY(server.chunks().contains("DELE 1\r\n")); // one at a time
    }
}

void TestPipeliningScripted::checkLogsInOneWrite_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("STLS") << true;
}

// The check after QUIT: the first session's lists stand, so it asks no CAPA and sends no HELO:
// the login, STAT and UIDL in one write (after STLS, which the first list offered).
void TestPipeliningScripted::checkLogsInOneWrite() {
    QFETCH(bool, tls);
    const QByteArray login = "HELO dan\r\nUSER dan\r\nPASS pw\r\nCAPA\r\nSTAT\r\n";
    const QByteArray checkLogin = "USER dan\r\nPASS pw\r\nSTAT\r\nUIDL\r\n";
    ScriptedPop3Server server;
    if (tls)
        server.useCertificate(certs_.cert(TestCertificates::Pop), certs_.key(TestCertificates::Pop));
    const auto secured = [&] {
        if (tls)
            server.expectLine("STLS").send("+OK Begin TLS").startTls();
    };
    server.send("+OK ready")
        .expectLine("CAPA")
        .send(QByteArray("+OK\r\nUSER\r\nPIPELINING\r\n") + (tls ? "STLS\r\n" : "") + ".");
    secured();
    server.waitForBytes(login.size())
        .sendRaw({"-ERR Unknown command.\r\n+OK\r\n+OK Logged in.\r\n+OK\r\nPIPELINING\r\nUIDL\r\n.\r\n"
                  "+OK 1 10\r\n"})
        .expectLine("DELE 1")
        .send("+OK")
        .expectLine("QUIT")
        .send("+OK Logging out.")
        .closeNormally()
        .nextSession();
    server.send("+OK ready");
    secured();
    server.waitForBytes(checkLogin.size())
        .sendRaw({"+OK\r\n+OK Logged in.\r\n+OK 0 0\r\n+OK\r\n.\r\n"})
        .stall();
    QVERIFY(server.listen());
    CleanRig rig(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig.state.Security = tls ? SecurityMode::StartTls : SecurityMode::Auto;
    rig.state.CAFile = certs_.caFile();
    rig.state.Rounds = RoundsMode::Auto;
    QVERIFY(rig.clean(10000));
    QVERIFY(server.waitForScriptEnd(1));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::Deleted);
    QCOMPARE(rig.window.boxes, QStringList{"information All message(s) have been deleted."});
    QByteArrayList expected;
    if (tls)
        expected << "STLS\r\n";
    expected << checkLogin;
    QCOMPARE(server.chunks(1), expected);
}

void TestPipeliningScripted::listAsksIdsAndSizesInOneWrite_data() {
    QTest::addColumn<QByteArray>("listed"); // after the login
    QTest::addColumn<QByteArray>("uidlReply");
    QTest::addColumn<bool>("oneWrite");
    QTest::newRow("ids and sizes") << QByteArray("PIPELINING\r\nUIDL") << QByteArray("+OK\r\n1 a\r\n2 b\r\n.")
                                   << true;
    // LIST's reply is still LIST's when UIDL is refused.
    QTest::newRow("UIDL refused") << QByteArray("PIPELINING\r\nUIDL") << QByteArray("-ERR not now") << true;
    QTest::newRow("no PIPELINING") << QByteArray("UIDL") << QByteArray("+OK\r\n1 a\r\n2 b\r\n.") << false;
}

// A choice by size reads the ids and the sizes, and nothing of the headers: where the server
// pipelines, UIDL and LIST go in one write.
void TestPipeliningScripted::listAsksIdsAndSizesInOneWrite() {
    QFETCH(QByteArray, listed);
    QFETCH(QByteArray, uidlReply);
    QFETCH(bool, oneWrite);
    ScriptedPop3Server server;
    server.send("+OK ready")
        .expectLine("HELO dan")
        .send("-ERR Unknown command.")
        .expectLine("USER dan")
        .send("+OK")
        .expectLine("PASS pw")
        .send("+OK Logged in.")
        .expectLine("CAPA")
        .send("+OK\r\n" + listed + "\r\n.")
        .expectLine("STAT")
        .send("+OK 2 300");
    if (oneWrite)
        server.waitForBytes(12).sendRaw({uidlReply + "\r\n+OK\r\n1 100\r\n2 200\r\n.\r\n"});
    else
        server.expectLine("UIDL").send(uidlReply).expectLine("LIST").send("+OK\r\n1 100\r\n2 200\r\n.");
    server.stall();
    QVERIFY(server.listen());
    CleanState state;
    ChoosingWindow window;
    CleanSession session(state, window);
    CleanRequest request;
    request.account = QStringLiteral("dan@127.0.0.1");
    request.credential = [] { return QStringLiteral("pw"); };
    request.port = server.port();
    request.security = SecurityMode::None;
    request.rounds = RoundsMode::Off;
    request.plan = CleanPlan::Select;
    request.readHeaders = false;
    session.start(request);
    QTRY_VERIFY_WITH_TIMEOUT(!window.outcomes.isEmpty(), 10000);
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    // The window was shown both messages with their sizes, whatever UIDL said.
    QCOMPARE(window.listed.size(), std::size_t(2));
    QCOMPARE(window.listed.at(1).size, 200);
    const QByteArrayList chunks = server.chunks();
    QCOMPARE(chunks.contains("UIDL\r\nLIST\r\n"), oneWrite);
    QVERIFY(!server.received().contains("TOP"));
}

void TestPipeliningScripted::burstsAndSplitRepliesMatchTheirCommands() {
    ScriptedPop3Server server;
    upToTheDeletions(server)
        .sendRaw({"+OK\r\n+OK\r\n-ER", "R Message locked\r\n+O", "K\r\n+OK\r\n"}, 50)
        .expectLine("QUIT")
        .send("+OK Logging out.")
        .closeNormally();
    const auto r = rigFor(server);
    QVERIFY(r);
    CleanRig& rig = *r;
    QVERIFY(rig.clean(10000));
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    // The third reply is the refusal, and it belongs to DELE 3.
    QCOMPARE(rig.window.boxes, QStringList{"error 1 of 5 message(s) could not be deleted !!"});
    QCOMPARE(rig.window.outcomes.at(0).marked, 4);
    const QStringList shown = rig.window.statusTexts();
    QCOMPARE(shown.filter(QStringLiteral(" deleted")),
             QStringList({"Message 1 deleted", "Message 2 deleted", "Message 3 deleted", "Message 4 deleted",
                          "Message 5 deleted"}));
}

void TestPipeliningScripted::hangUpWithDeleOutstandingSendsNoQuit() {
    ScriptedPop3Server server;
    upToTheDeletions(server).send("+OK").send("+OK").pause(100).reset();
    const auto r = rigFor(server);
    QVERIFY(r);
    CleanRig& rig = *r;
    QVERIFY(rig.clean(10000));
    QVERIFY(server.waitForScriptEnd());
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join(u'\n')));
    QVERIFY(!server.received().contains("QUIT"));
    QCOMPARE(rig.window.boxes, QStringList{"error Connection reset by server !!"});
    QCOMPARE(rig.window.outcomes.at(0).end, CleanEnd::SocketFailure);
    QCOMPARE(rig.window.outcomes.at(0).marked, 2);
}

QTEST_GUILESS_MAIN(TestPipeliningScripted)
#include "tst_pipelining_scripted.moc"
