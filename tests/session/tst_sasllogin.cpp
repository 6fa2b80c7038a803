// The sign-in with an OAuth2 token through the real socket against a scripted server: the
// mechanism the list gives, the two-step AUTH whatever form the server's "+" takes, the answers
// to a refusing server's challenges, what ends the clean before the token goes out, and the one
// renewal of a refused token. The token and its response never show, whatever the ending.

#include "clean/SaslResponse.h"
#include "clean/WindowRequest.h"
#include "e2e/CleanRig.h"
#include "support/ScriptedPop3Server.h"
#include "support/TableResolver.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace plsr;
using namespace plsr::test;

// Lets the enums travel through the data tables as column types.
Q_DECLARE_METATYPE(plsr::CleanEnd)
Q_DECLARE_METATYPE(plsr::SecurityMode)

namespace {

// Distinctive enough that no other text of a clean holds them.
const QString Token = QStringLiteral("tok-Q7zX9wK2");
// Differs from Token throughout, so a script played with one fails if the client sends the other.
const QString NewToken = QStringLiteral("tok-R4vN8pL1");

const QString Empty = QStringLiteral("information Mailbox already empty !!");
// Ends in a line break because the server's own reply is appended as the second line of the box.
const QString Refused = QStringLiteral("error Sign-in was refused by the server !!\n");
const QString NotOffered = QStringLiteral("error The server does not offer OAuth2 sign-in !!");
const QString InvalidToken = QStringLiteral("error The sign-in token is not valid !!");

// A JSON challenge as servers send one for a bad token.
const QByteArray Challenge = "+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIn0=";

// The expected bytes come from the same function of the program that is included above, so these
// tests check when and where the response is sent, not how it is encoded. "bob" must match the
// account the rigs are built with.
QByteArray xoauth2(const QString& token) {
    return xoauth2Response(QStringLiteral("bob"), token);
}

// A script as "S:" lines the server sends and "C:" lines it expects; "C:<xoauth2>" and
// "C:<oauthbearer>" stand for the response with `token` to a server at `port`.
QByteArray lineOf(const QString& step, const QString& token, quint16 port) {
    // Drops the two characters of the tag. A bare "C:" therefore stands for an empty line, which
    // is what the answer to an XOAUTH2 challenge looks like.
    const QByteArray line = step.mid(2).toUtf8();
    if (line == "<xoauth2>")
        return xoauth2(token);
    if (line == "<oauthbearer>")
        return oauthBearerResponse(QStringLiteral("bob"), QStringLiteral("127.0.0.1"), port, token);
    return line;
}

// Call it after listen(): the OAUTHBEARER response contains the port, and the lines are built
// here, not when they are played.
void play(ScriptedPop3Server& server, const QStringList& script, const QString& token) {
    for (const QString& step : script) {
        if (step.startsWith(QLatin1String("S:")))
            server.send(lineOf(step, token, server.port()));
        else
            server.expectLine(lineOf(step, token, server.port()));
    }
    server.stall();
}

// What the client sends in that script.
QByteArray clientLines(const QStringList& script, const QString& token, quint16 port) {
    // Built from the same steps as the server's script, so the two cannot drift apart. For "C:AUTH
    // XOAUTH2" and "C:" it gives "AUTH XOAUTH2\r\n\r\n".
    QByteArray sent;
    for (const QString& step : script)
        if (step.startsWith(QLatin1String("C:")))
            sent += lineOf(step, token, port) + "\r\n";
    return sent;
}

const QStringList Greeting{"S:+OK ready", "C:HELO bob", "S:-ERR"};
// The list as the login asks for it itself: none was read on this connection.
QStringList listing(const QByteArray& sasl) {
    return Greeting + QStringList{"C:CAPA", "S:+OK", "S:USER", "S:" + QString::fromLatin1(sasl), "S:."};
}
// Stops right after the response, so that each row can add the server's verdict: a login, a
// refusal or a challenge.
const QStringList Xoauth2Sent{"C:AUTH XOAUTH2", "S:+ ", "C:<xoauth2>"};
const QStringList LoggedInEmpty{"S:+OK Logged in.", "C:STAT", "S:+OK 0 0"};

// The token is passed as a function and not as text, since the session reads it more than once: a
// test can hand out another value on a later read, as a renewal does.
CleanRequest tokenRequest(CleanRig& rig, std::function<QString()> token) {
    CleanRequest request = windowRequest(rig.state, rig.window);
    request.credentialKind = CredentialKind::AccessToken;
    request.credential = std::move(token);
    return request;
}

std::unique_ptr<CleanRig> rigFor(const ScriptedPop3Server& server,
                                 SecurityMode security = SecurityMode::None) {
    // The password stays empty, so a login that worked can only have used the token of the
    // request.
    auto rig = std::make_unique<CleanRig>(QStringLiteral("bob@127.0.0.1"), QString(), server.port(), false);
    rig->state.Security = security;
    rig->state.Pipelining = PipeliningMode::Off;
    // One session is enough for most of these tests; the renewal test turns rounds back on to see
    // the token used by a later login.
    rig->state.Rounds = RoundsMode::Off;
    return rig;
}

// Nothing the user or a script can see holds a token or a response made of one.
void verifyNoSecret(const CleanRig& rig, const QStringList& secrets) {
    // The log and the texts of each outcome are searched together, so a leak into a server reply
    // or a socket error is found even if no box showed it.
    QStringList seen = rig.window.log;
    for (const CleanOutcome& o : rig.window.outcomes)
        seen << o.serverReply << o.boxText << o.socketError;
    for (const QString& text : seen)
        for (const QString& secret : secrets)
            QVERIFY2(!text.contains(secret), qPrintable(text));
}

// The encoded responses are listed beside the token because a plain text search for the token
// would not find it inside them.
QStringList secretsOf(const QString& token, quint16 port) {
    return {token, QString::fromLatin1(xoauth2(token)),
            QString::fromLatin1(
                oauthBearerResponse(QStringLiteral("bob"), QStringLiteral("127.0.0.1"), port, token))};
}

} // namespace

class TestSaslLogin : public QObject {
    Q_OBJECT
private slots:
    void signIn_data();
    void signIn();
    void lineBreakAtTheClickSendsNothing();
    void theListAfterStlsIsTheOneThatCounts();
    void refusedTokenIsRenewedOnce_data();
    void refusedTokenIsRenewedOnce();
    void givingUpDuringTheRenewalEndsTheClean();
};

void TestSaslLogin::signIn_data() {
    QTest::addColumn<SecurityMode>("security");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("tokenWhenSent"); // empty: Token, as at the click
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<QString>("box");
    // Empty where no mechanism was chosen. It is filled in as soon as one is, even if AUTH is then
    // not sent.
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QString>("status"); // the status line at the end

    const SecurityMode none = SecurityMode::None;
    const QString x = QStringLiteral("XOAUTH2");
    const QString o = QStringLiteral("OAUTHBEARER");
    // Microsoft asks with a bare "+", Dovecot with "+ ": the response goes on its own line either way.
    QTest::newRow("bare +") << none
                            << listing("SASL PLAIN XOAUTH2") +
                                   QStringList{"C:AUTH XOAUTH2", "S:+", "C:<xoauth2>"} + LoggedInEmpty
                            << "" << CleanEnd::AlreadyEmpty << Empty << x
                            << "0 message(s) detected, total 0 byte(s)";
    // Both mechanisms are listed here, and XOAUTH2 is the one taken.
    QTest::newRow("+ and a space") << none
                                   << listing("SASL PLAIN XOAUTH2 OAUTHBEARER") + Xoauth2Sent + LoggedInEmpty
                                   << "" << CleanEnd::AlreadyEmpty << Empty << x
                                   << "0 message(s) detected, total 0 byte(s)";
    QTest::newRow("oauthbearer when xoauth2 is not listed")
        << none
        << listing("SASL PLAIN OAUTHBEARER") + QStringList{"C:AUTH OAUTHBEARER", "S:+ ", "C:<oauthbearer>"} +
               LoggedInEmpty
        << "" << CleanEnd::AlreadyEmpty << Empty << o << "0 message(s) detected, total 0 byte(s)";
    // With "auto" on loopback the list before the login was read for STLS: it is not asked twice.
    QTest::newRow("the list read before the login serves")
        << SecurityMode::Auto
        << QStringList{"S:+OK ready", "C:CAPA", "S:+OK", "S:SASL XOAUTH2", "S:.", "C:HELO bob", "S:-ERR"} +
               Xoauth2Sent + LoggedInEmpty
        << "" << CleanEnd::AlreadyEmpty << Empty << x << "0 message(s) detected, total 0 byte(s)";

    // A refusing server explains in a challenge first; the answer lets its "-ERR" come.
    QTest::newRow("xoauth2 challenge answered with an empty line")
        << none
        << listing("SASL XOAUTH2") + Xoauth2Sent +
               QStringList{"S:" + QString::fromLatin1(Challenge), "C:", "S:-ERR [AUTH] Invalid credentials"}
        << "" << CleanEnd::TokenRefused << Refused + "-ERR [AUTH] Invalid credentials" << x
        << "-ERR [AUTH] Invalid credentials";
    // The filler answer depends on the mechanism: an empty line for XOAUTH2 above, this one for
    // OAUTHBEARER. In both cases the box shows the "-ERR" that follows and not the challenge.
    QTest::newRow("oauthbearer challenge answered with AQ==")
        << none << listing("SASL OAUTHBEARER") + QStringList{"C:AUTH OAUTHBEARER",
                                                             "S:+ ",
                                                             "C:<oauthbearer>",
                                                             "S:" + QString::fromLatin1(Challenge),
                                                             "C:AQ==",
                                                             "S:-ERR [AUTH] Invalid token"}
        << "" << CleanEnd::TokenRefused << Refused + "-ERR [AUTH] Invalid token" << o
        << "-ERR [AUTH] Invalid token";
    // The first challenge gets the usual empty line. A further "+" is not answered that way again:
    // "*" cancels the exchange, so a server that keeps asking cannot hold the client in a loop.
    QTest::newRow("a second challenge is cut short with *")
        << none
        << listing("SASL XOAUTH2") + Xoauth2Sent +
               QStringList{"S:" + QString::fromLatin1(Challenge), "C:", "S:+ again", "C:*",
                           "S:-ERR Authentication aborted"}
        << "" << CleanEnd::TokenRefused << Refused + "-ERR Authentication aborted" << x
        << "-ERR Authentication aborted";
    QTest::newRow("refused without a challenge")
        << none << listing("SASL XOAUTH2") + Xoauth2Sent + QStringList{"S:-ERR [AUTH] expired"} << ""
        << CleanEnd::TokenRefused << Refused + "-ERR [AUTH] expired" << x << "-ERR [AUTH] expired";
    // The refusal comes before the "+", so the response is not sent. It still counts as a refused
    // token and not as a missing offer, because the list did name the mechanism.
    QTest::newRow("AUTH itself refused")
        << none << listing("SASL XOAUTH2") + QStringList{"C:AUTH XOAUTH2", "S:-ERR Unsupported"} << ""
        << CleanEnd::TokenRefused << Refused + "-ERR Unsupported" << x << "-ERR Unsupported";
    // Response codes say the same after AUTH as after PASS.
    QTest::newRow("in use") << none
                            << listing("SASL XOAUTH2") + Xoauth2Sent + QStringList{"S:-ERR [IN-USE] locked"}
                            << "" << CleanEnd::MailboxInUse
                            << "error The mailbox is in use by another program !!\n-ERR [IN-USE] locked" << x
                            << "-ERR [IN-USE] locked";
    // The challenge alone does not settle the ending: the response code of the final "-ERR" does,
    // here a temporary failure and not a refused token.
    QTest::newRow("temporary failure after a challenge")
        << none
        << listing("SASL XOAUTH2") + Xoauth2Sent +
               QStringList{"S:" + QString::fromLatin1(Challenge), "C:", "S:-ERR [SYS/TEMP] try later"}
        << "" << CleanEnd::ServerFailureTemporary
        << "error The server could not open the mailbox !!\n-ERR [SYS/TEMP] try later" << x
        << "-ERR [SYS/TEMP] try later";

    // Nothing of the token goes out.
    QTest::newRow("neither mechanism listed")
        << none << listing("SASL PLAIN LOGIN") << "" << CleanEnd::OAuth2NotOffered << NotOffered << ""
        << "";
    // A server without a capability list is treated like one that lists neither mechanism: AUTH is
    // not tried blindly.
    QTest::newRow("CAPA refused") << none << Greeting + QStringList{"C:CAPA", "S:-ERR Unknown command."} << ""
                                  << CleanEnd::OAuth2NotOffered << NotOffered << ""
                                  << "";
    // The token is good at the click and has the line break on the later read. The mechanism is
    // already chosen by then, yet the script ends with the list: not even AUTH goes out, so "DELE
    // 1" cannot reach the server as a command of its own.
    QTest::newRow("a line break in the token when it is sent")
        << none << listing("SASL XOAUTH2") << "tok\r\nDELE 1" << CleanEnd::Rejected << InvalidToken
        << "XOAUTH2"
        << "";
}

void TestSaslLogin::signIn() {
    QFETCH(SecurityMode, security);
    QFETCH(QStringList, script);
    QFETCH(QString, tokenWhenSent);
    QFETCH(CleanEnd, end);
    QFETCH(QString, box);
    QFETCH(QString, mechanism);
    QFETCH(QString, status);

    ScriptedPop3Server server;
    // Listening comes first, as play() needs the port for the responses it writes into the script.
    QVERIFY(server.listen());
    play(server, script, Token);
    const auto rig = rigFor(server, security);
    int reads = 0;
    const QString sent = tokenWhenSent.isEmpty() ? Token : tokenWhenSent;
    // The first read, at the click, gets Token; each later one gets `sent`. The two differ in the
    // row with the line break, which so passes the check at the click and is stopped when the
    // token is about to be used.
    QVERIFY(rig->cleanWith(tokenRequest(*rig, [&] { return ++reads == 1 ? Token : sent; }), 20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    // The record of what the client sent is complete once the connection is closed, so it is
    // compared after that.
    QVERIFY(server.waitForClientClose());
    // Compared as a whole, so a command too many fails the test just as a missing one does.
    QCOMPARE(server.received(), clientLines(script, Token, server.port()));

    QCOMPARE(rig->window.boxes, QStringList{box});
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, end);
    QCOMPARE(rig->window.outcomes[0].saslMechanism, mechanism);
    QCOMPARE(rig->window.status, status);
    // `sent` is added for the row in which it differs from Token: the rejected text must not show
    // up either.
    verifyNoSecret(*rig, secretsOf(Token, server.port()) + QStringList{sent});
}

void TestSaslLogin::lineBreakAtTheClickSendsNothing() {
    ScriptedPop3Server server;
    QVERIFY(server.listen());
    play(server, Greeting, Token);
    const auto rig = rigFor(server);
    // A lone "\n" is enough to be rejected, without the "\r".
    QVERIFY(rig->cleanWith(tokenRequest(*rig, [] { return QStringLiteral("tok\nQUIT"); })));
    QCOMPARE(rig->window.boxes, QStringList{InvalidToken});
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, CleanEnd::Rejected);
    // The count is read after the event loop has run for a while, so that a connection opened late
    // would be seen. None is: the token is refused before the server is contacted.
    QTest::qWait(100);
    QCOMPARE(server.sessionCount(), 0);
}

void TestSaslLogin::theListAfterStlsIsTheOneThatCounts() {
    // What a server lists before TLS need not be what it offers once the connection is secured.
    QTemporaryDir folder;
    TestCertificates certs;
    QVERIFY2(certs.make(folder.path()), qPrintable(certs.errorString()));
    const QString host = QString::fromLatin1(TestCertificates::kPopHost);
    ScriptedPop3Server server;
    server.useCertificate(certs.cert(TestCertificates::Pop), certs.key(TestCertificates::Pop));
    QVERIFY(server.listen());
    // Built by hand and not through play(), because the response names the host the user entered
    // and not 127.0.0.1.
    const QByteArray response = oauthBearerResponse(QStringLiteral("bob"), host, server.port(), Token);
    // The two lists name different mechanisms: XOAUTH2 before TLS, OAUTHBEARER after it. A client
    // that kept the first list would send "AUTH XOAUTH2" and break the script.
    server.send("+OK ready").expectLine("CAPA").send("+OK").send("STLS").send("SASL XOAUTH2").send(".");
    server.expectLine("STLS").send("+OK Begin TLS").startTls();
    // After the handshake the dialogue starts again with HELO, and CAPA is asked a second time.
    server.expectLine("HELO bob")
        .send("-ERR")
        .expectLine("CAPA")
        .send("+OK")
        .send("SASL OAUTHBEARER")
        .send(".");
    server.expectLine("AUTH OAUTHBEARER").send("+ ").expectLine(response).send("+OK").expectLine("STAT");
    server.send("+OK 0 0").stall();

    // The port written in the account text wins over the 110 passed as the default, which is how
    // the client finds the scripted server.
    CleanRig rig(QStringLiteral("bob@%1:%2").arg(host).arg(server.port()), QString(), 110, false);
    rig.state.Security = SecurityMode::StartTls;
    // The test server's certificate is vouched for by the test's own authority, so the handshake
    // needs this file to succeed.
    rig.state.CAFile = certs.caFile();
    rig.state.Pipelining = PipeliningMode::Off;
    rig.state.Rounds = RoundsMode::Off;
    // The host name exists for the certificate; the resolver leads it to this machine without a
    // real lookup.
    rig.socket.setResolver(TableResolver::loopback({host}));
    QVERIFY(rig.cleanWith(tokenRequest(rig, [] { return Token; }), 20000));
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
    QCOMPARE(rig.window.boxes, QStringList{Empty});
    QCOMPARE(rig.window.outcomes[0].saslMechanism, QStringLiteral("OAUTHBEARER"));
}

void TestSaslLogin::refusedTokenIsRenewedOnce_data() {
    QTest::addColumn<bool>("renews");          // the renewal says a fresh token is there
    QTest::addColumn<QByteArray>("secondTry"); // the reply to the fresh token; empty: none asked
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("sessions");
    const QString expired = Refused + "-ERR [AUTH] expired";
    // Three sessions: the refused one, the retry that deletes the message, and the check that
    // finds the mailbox empty.
    QTest::newRow("renewed, then accepted") << true << QByteArray("+OK Logged in.") << CleanEnd::Deleted
                                            << "information All message(s) have been deleted." << 3;
    // With no fresh token the first refusal is what the user sees, and no second connection is
    // made.
    QTest::newRow("renewal refused") << false << QByteArray() << CleanEnd::TokenRefused << expired << 1;
    // The box carries the second refusal, "still no", and not the first. No further renewal is
    // asked for.
    QTest::newRow("renewed, refused again")
        << true << QByteArray("-ERR [AUTH] still no") << CleanEnd::TokenRefused
        << Refused + "-ERR [AUTH] still no" << 2;
}

void TestSaslLogin::refusedTokenIsRenewedOnce() {
    QFETCH(bool, renews);
    QFETCH(QByteArray, secondTry);
    QFETCH(CleanEnd, end);
    QFETCH(QString, box);
    QFETCH(int, sessions);

    ScriptedPop3Server server;
    QVERIFY(server.listen());
    // Each session goes through the whole login again, list included: a new connection starts
    // without what the last one had read.
    const QStringList login = listing("SASL XOAUTH2") + Xoauth2Sent;
    play(server, login + QStringList{"S:" + QString::fromLatin1(Challenge), "C:", "S:-ERR [AUTH] expired"},
         Token);
    server.nextSession();
    // The retry on a new connection, with the fresh token; accepted, it deletes and the rounds'
    // check logs in with that token too.
    play(server,
         login + QStringList{"S:" + QString::fromLatin1(secondTry), "C:STAT", "S:+OK 1 120", "C:DELE 1",
                             "S:+OK", "C:QUIT", "S:+OK bye"},
         NewToken);
    // When the second try is refused, the DELE and QUIT scripted above are left unplayed, and this
    // third session does not take place.
    server.nextSession();
    // The list asked for after the login is a different one: it is read for UIDL, which the check
    // needs, and has no SASL line.
    play(server, login + QStringList{"S:+OK", "C:CAPA", "S:+OK", "S:UIDL", "S:.", "C:STAT", "S:+OK 0 0"},
         NewToken);

    const auto rig = rigFor(server);
    rig->state.Rounds = RoundsMode::Auto;
    // Both lambdas below share this variable by reference. Changing it in the renewal is what
    // makes the next read of the credential give the new token.
    QString token = Token;
    int renewals = 0;
    CleanRequest request = tokenRequest(*rig, [&token] { return token; });
    request.renewCredential = [&](std::function<void(bool)> done) {
        ++renewals;
        // The session has closed the refusing connection, and waits without a box.
        QVERIFY(!rig->window.cleanEnabled);
        QVERIFY(rig->window.boxes.isEmpty());
        if (renews)
            token = NewToken;
        // Answers from the event loop, after the callback has returned, as a real sign-in would.
        // `done` and the flag are copied because the timer fires when this call is over.
        QTimer::singleShot(10, [done, renewed = renews] { done(renewed); });
    };
    QVERIFY(rig->cleanWith(request, 20000));
    QTest::qWait(100); // no further session comes
    QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));

    // Exactly one, also in the row where the fresh token is refused in its turn.
    QCOMPARE(renewals, 1);
    QCOMPARE(server.sessionCount(), sessions);
    QCOMPARE(rig->window.boxes, QStringList{box});
    // The button stays off through the renewal and the retry, and is given back once at the end.
    QCOMPARE(rig->window.log.count(QStringLiteral("enable 1")), 1);
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, end);
    // Both tokens are looked for, the expired one as well as its replacement.
    verifyNoSecret(*rig, secretsOf(Token, server.port()) + secretsOf(NewToken, server.port()));
}

void TestSaslLogin::givingUpDuringTheRenewalEndsTheClean() {
    // The window closed while the browser sign-in runs: a renewal that answers later starts nothing.
    ScriptedPop3Server server;
    QVERIFY(server.listen());
    play(server, listing("SASL XOAUTH2") + Xoauth2Sent + QStringList{"S:-ERR [AUTH] expired"}, Token);
    const auto rig = rigFor(server);
    // Holds the session's callback so that the test decides when the renewal answers, here after
    // the clean was given up.
    std::function<void(bool)> later;
    CleanRequest request = tokenRequest(*rig, [] { return Token; });
    request.renewCredential = [&later](std::function<void(bool)> done) { later = std::move(done); };
    rig->session.start(request);
    // Set once the server has refused the token and the session has asked for a new one; abandon()
    // must not come earlier, or there would be no renewal to interrupt.
    QVERIFY(QTest::qWaitFor([&] { return bool(later); }, 5000));
    rig->session.abandon();
    QVERIFY(rig->window.cleanEnabled);
    // Reports success, the answer that would otherwise lead to a retry on a new connection.
    later(true);
    QTest::qWait(100);
    QCOMPARE(server.sessionCount(), 1);
    // The token was refused, but giving up ends the clean as abandoned and without a box about the
    // refusal.
    QCOMPARE(rig->window.boxes, QStringList());
    QCOMPARE(rig->window.outcomes.size(), 1);
    QCOMPARE(rig->window.outcomes[0].end, CleanEnd::Abandoned);
}

QTEST_GUILESS_MAIN(TestSaslLogin)
#include "tst_sasllogin.moc"
