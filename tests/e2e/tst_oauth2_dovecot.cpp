// Sign-in with OAuth2 tokens against a real Dovecot whose oauth2 passdb asks our test
// authorization server about each token: a clean with each mechanism empties the mailbox, a
// token issued for someone else is refused, and an expired one is renewed once and the clean
// then goes through. One server lists both mechanisms (XOAUTH2 is taken), one OAUTHBEARER alone;
// each row in plain text and over TLS, where the long response goes out in records of its own.

#include "clean/WindowRequest.h"
#include "e2e/CleanRig.h"
#include "support/DovecotServer.h"
#include "support/TableResolver.h"
#include "support/TestAuthorizationServer.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>

using namespace plsr;
using namespace plsr::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(plsr::CleanEnd)

namespace {

const QString AllDeleted = QStringLiteral("information All message(s) have been deleted.");

} // namespace

class TestOAuth2Dovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void signIn_data();
    void signIn();
    void cleanupTestCase();

private:
    DovecotServer& server(bool both) { return both ? both_ : bearerOnly_; }
    TestAuthorizationServer authorization_;
    QTemporaryDir folder_;
    TestCertificates certs_;
    DovecotServer both_;
    DovecotServer bearerOnly_;
    int users_ = 0;
};

void TestOAuth2Dovecot::initTestCase() {
    QVERIFY(authorization_.listen());
    const QString introspection = authorization_.introspectionUrl().toString();
    both_.enableOAuth2(introspection);
    bearerOnly_.enableOAuth2(introspection, false);
    QVERIFY(folder_.isValid());
    QVERIFY2(certs_.make(folder_.path()), qPrintable(certs_.errorString()));
    for (DovecotServer* s : {&both_, &bearerOnly_}) {
        s->enableTls(certs_);
        QVERIFY2(s->start(), qPrintable(s->errorString()));
    }
}

void TestOAuth2Dovecot::cleanupTestCase() {
    both_.stop();
    bearerOnly_.stop();
}

void TestOAuth2Dovecot::cleanup() {
    if (QTest::currentTestFailed()) {
        qInfo("%s", qPrintable(both_.logTail(40)));
        qInfo("%s", qPrintable(bearerOnly_.logTail(40)));
    }
}

void TestOAuth2Dovecot::signIn_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("both");        // the server lists XOAUTH2 as well as OAUTHBEARER
    QTest::addColumn<QString>("tokenFor"); // empty: the mailbox's own user
    QTest::addColumn<bool>("expired");     // the first token has expired: the renewal gives a good one
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<QString>("mechanism");
    const QString x = QStringLiteral("XOAUTH2");
    const QString o = QStringLiteral("OAUTHBEARER");
    for (const bool tls : {false, true}) {
        const char* over = tls ? ", TLS" : ", plain";
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s%s", name, over) << tls; };
        row("xoauth2") << true << "" << false << CleanEnd::Deleted << x;
        row("oauthbearer") << false << "" << false << CleanEnd::Deleted << o;
        row("xoauth2, token of another user") << true << "alice" << false << CleanEnd::TokenRefused << x;
        row("oauthbearer, token of another user") << false << "alice" << false << CleanEnd::TokenRefused << o;
        row("xoauth2, expired and renewed") << true << "" << true << CleanEnd::Deleted << x;
        row("oauthbearer, expired and renewed") << false << "" << true << CleanEnd::Deleted << o;
    }
}

void TestOAuth2Dovecot::signIn() {
    QFETCH(bool, tls);
    QFETCH(bool, both);
    QFETCH(QString, tokenFor);
    QFETCH(bool, expired);
    QFETCH(CleanEnd, end);
    QFETCH(QString, mechanism);

    DovecotServer& pop = server(both);
    const QString user = QStringLiteral("tok%1").arg(++users_);
    // The password is there for the userdb; it is never sent.
    QVERIFY2(pop.addUser(user, QStringLiteral("unused-password")), qPrintable(pop.errorString()));
    QVERIFY2(pop.addMessages(user, 3), qPrintable(pop.errorString()));

    QString token =
        authorization_.issueAccessToken(tokenFor.isEmpty() ? user : tokenFor, expired ? -60s : 3600s);
    const QString host = tls ? QString::fromLatin1(TestCertificates::kPopHost) : QStringLiteral("127.0.0.1");
    CleanRig rig(user + u'@' + host, QString(), tls ? pop.tlsPort() : pop.port(), false);
    if (tls)
        rig.socket.setResolver(TableResolver::loopback({host}));
    CleanRequest request = windowRequest(rig.state, rig.window);
    // The plain rows stay plain: the server offers STLS on that port too.
    request.security = tls ? SecurityMode::Tls : SecurityMode::None;
    if (tls)
        request.caFile = certs_.caFile();
    request.credentialKind = CredentialKind::AccessToken;
    request.credential = [&token] { return token; };
    int renewals = 0;
    if (expired) {
        request.renewCredential = [&](std::function<void(bool)> done) {
            ++renewals;
            token = authorization_.issueAccessToken(user, 3600s);
            QTimer::singleShot(0, [done] { done(true); });
        };
    }
    QVERIFY(rig.cleanWith(request));
    QVERIFY(pop.waitForSessionsToEnd());

    QCOMPARE(rig.window.outcomes.size(), 1);
    const CleanOutcome& outcome = rig.window.outcomes[0];
    QCOMPARE(outcome.end, end);
    QCOMPARE(outcome.saslMechanism, mechanism);
    QCOMPARE(renewals, expired ? 1 : 0);
    if (end == CleanEnd::Deleted) {
        QCOMPARE(rig.window.boxes, QStringList{AllDeleted});
        QCOMPARE(pop.messageCount(user), 0);
    } else {
        QCOMPARE(rig.window.boxes.size(), 1);
        QVERIFY2(
            rig.window.boxes[0].startsWith(QLatin1String("error Sign-in was refused by the server !!\n-ERR")),
            qPrintable(rig.window.boxes[0]));
        QCOMPARE(pop.messageCount(user), 3);
    }
    QStringList seen = rig.window.log;
    seen << outcome.serverReply << outcome.boxText;
    for (const QString& text : seen)
        for (const QString& issued : authorization_.issuedAccessTokens())
            QVERIFY2(!text.contains(issued), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestOAuth2Dovecot)
#include "tst_oauth2_dovecot.moc"
