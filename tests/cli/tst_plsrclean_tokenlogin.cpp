// The real plsr-clean with a token from --token-command against a real Dovecot that takes tokens
// from our test authorization server: a refused token is asked for once more (the command runs
// again) and then ends the run with status 3; an expired one is replaced by the command's next
// answer and the mailbox emptied. Neither a token nor its response is ever printed.

#include "clean/SaslResponse.h"
#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/TestAuthorizationServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace plsr;
using namespace plsr::test;
using namespace std::chrono_literals;

class TestPlsrCleanTokenLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void renewedOnce_data();
    void renewedOnce();

private:
    DovecotServer& server(bool both) { return both ? both_ : bearerOnly_; }
    QTemporaryDir home_;
    TestAuthorizationServer authorization_;
    DovecotServer both_;
    DovecotServer bearerOnly_;
    int users_ = 0;
};

void TestPlsrCleanTokenLogin::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY(authorization_.listen());
    both_.enableOAuth2(authorization_.introspectionUrl().toString());
    bearerOnly_.enableOAuth2(authorization_.introspectionUrl().toString(), false);
    for (DovecotServer* s : {&both_, &bearerOnly_})
        QVERIFY2(s->start(), qPrintable(s->errorString()));
}

void TestPlsrCleanTokenLogin::cleanupTestCase() {
    both_.stop();
    bearerOnly_.stop();
}

void TestPlsrCleanTokenLogin::renewedOnce_data() {
    QTest::addColumn<bool>("both");         // the server lists XOAUTH2 too
    QTest::addColumn<QString>("firstFor");  // whom the command's first token is for; empty: the user
    QTest::addColumn<bool>("firstExpired"); // the second one is the user's, good for an hour
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("expired, renewed: xoauth2") << true << "" << true << 0 << "deleted"
                                               << "XOAUTH2";
    QTest::newRow("expired, renewed: oauthbearer") << false << "" << true << 0 << "deleted"
                                                   << "OAUTHBEARER";
    // The command answers with another user's token both times.
    QTest::newRow("another user's, refused twice") << true << "alice" << false << 3 << "token-refused"
                                                   << "XOAUTH2";
}

void TestPlsrCleanTokenLogin::renewedOnce() {
    QFETCH(bool, both);
    QFETCH(QString, firstFor);
    QFETCH(bool, firstExpired);
    QFETCH(int, status);
    QFETCH(QString, end);
    QFETCH(QString, mechanism);

    DovecotServer& pop = server(both);
    const QString user = QStringLiteral("cmd%1").arg(++users_);
    QVERIFY2(pop.addUser(user, QStringLiteral("never-sent")), qPrintable(pop.errorString()));
    QVERIFY2(pop.addMessages(user, 3), qPrintable(pop.errorString()));
    const QString first =
        authorization_.issueAccessToken(firstFor.isEmpty() ? user : firstFor, firstExpired ? -60s : 3600s);
    const QString second = firstFor.isEmpty() ? authorization_.issueAccessToken(user, 3600s) : first;
    // A helper that answers from its files, the first token at its first run; it counts its runs.
    const QString dir = home_.filePath(user);
    QVERIFY(QDir().mkpath(dir));
    writeFile(home_, user + QStringLiteral("/first"), first.toUtf8() + '\n');
    writeFile(home_, user + QStringLiteral("/second"), second.toUtf8() + '\n');
    const QString script =
        writeFile(home_, user + QStringLiteral("/token.sh"),
                  QStringLiteral("cd '%1'; echo run >> runs\n"
                                 "if [ -e used ]; then cat second; else : > used; cat first; fi\n")
                      .arg(dir)
                      .toUtf8());
    const QString ini = writeFile(home_, user + QStringLiteral("/plsr.ini"), "[settings]\n");

    PlsrCleanRun run({QStringLiteral("--token-command"), QStringLiteral("sh '%1'").arg(script),
                      QStringLiteral("--config"), ini, QStringLiteral("--yes"), QStringLiteral("--json"),
                      QStringLiteral("-v"), QStringLiteral("--port"), QString::number(pop.port()),
                      user + QStringLiteral("@127.0.0.1")},
                     home_.path());
    QVERIFY(run.finish());
    QVERIFY2(run.status == status, qPrintable(run.describe()));
    QVERIFY(pop.waitForSessionsToEnd());
    QFile runs(dir + QStringLiteral("/runs"));
    QVERIFY(runs.open(QIODevice::ReadOnly));
    QCOMPARE(runs.readAll().count('\n'), 2); // once at the start, once to renew

    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value("end").toString(), end);
    QCOMPARE(json.value("mechanism").toString(), mechanism);
    QCOMPARE(json.value("exitStatus").toInt(), status);
    if (status == 0) {
        QCOMPARE(pop.messageCount(user), 0);
    } else {
        QCOMPARE(pop.messageCount(user), 3);
        const QString message = json.value("message").toString();
        QVERIFY2(message.startsWith(QLatin1String("Sign-in was refused by the server !!\n-ERR")),
                 qPrintable(message));
        QVERIFY2(withoutErrorPrefix(run.err).trimmed().endsWith(message), qPrintable(run.describe()));
    }
    for (const QString& token : {first, second}) {
        const QList<QByteArray> secrets{
            token.toUtf8(), xoauth2Response(user, token),
            oauthBearerResponse(user, QStringLiteral("127.0.0.1"), pop.port(), token)};
        for (const QByteArray& secret : secrets)
            QVERIFY2(!run.out.contains(secret) && !run.err.contains(secret), qPrintable(run.describe()));
    }
}

QTEST_GUILESS_MAIN(TestPlsrCleanTokenLogin)
#include "tst_plsrclean_tokenlogin.moc"
