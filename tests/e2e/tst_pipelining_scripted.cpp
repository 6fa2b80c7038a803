// Pipelined deletion through the real socket component against a scripted server that lists
// PIPELINING after the login: the DELE commands reach the server together, replies that come in
// bursts and split mid-line are matched with their own commands, and a hang-up with DELE commands
// outstanding ends the clean without QUIT; in plain text and over TLS, where the replies are
// decrypted while the next batch is flushed.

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
    auto rig = std::make_unique<CleanRig>(QStringLiteral("dan@127.0.0.1"), QStringLiteral("pw"), server.port(), false);
    rig->state.Security = settings.Security;
    rig->state.CAFile = settings.CAFile;
    return rig;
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
