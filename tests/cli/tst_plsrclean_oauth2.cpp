// The real plsr-clean signing in with OAuth2 and emptying a real Dovecot that takes tokens from
// our test authorization server: the browser flow (the address read from standard error and
// followed by the test browser), the device code without a display, the token command; and the
// sign-ins that fail, each with its box and exit status. No token is ever printed, in JSON
// either, nor written to plsr.ini.

#include "cli/PlsrCleanRun.h"
#include "support/DovecotServer.h"
#include "support/PrivateKeyring.h"
#include "support/TestAuthorizationServer.h"
#include "support/TestBrowser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace plsr::test;
using namespace std::chrono_literals;

namespace {

// How a run gets its token. Browser and Device pass --oauth2 and take the server's addresses from
// plsr.ini, Device with a DeviceUrl added. Command passes --token-command instead of --oauth2,
// while IniCommand keeps --oauth2 and puts the command in plsr.ini in place of the addresses.
enum class Way { Browser, Device, Command, IniCommand };

} // namespace

// Lets the enum travel through QTest's data columns and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(plsr::test::PrivateKeyring::Contents)

class TestPlsrCleanOAuth2 : public QObject {
    Q_OBJECT

private:
    // Shared by every test, so file names carry the user's number or name to keep one row's files
    // from overwriting another's.
    QTemporaryDir home_;
    // Lives as long as the test object, so its request counts run on from test to test; the tests
    // compare differences, not totals.
    TestAuthorizationServer authorization_;
    DovecotServer pop_;
    // Raised by newUser() and read by ini(), so newUser() has to come first; a second ini() for
    // the same user writes to the same file name.
    int users_ = 0;

    // A Dovecot user with three messages; the browser and the device code sign in as them.
    QString newUser() {
        const QString user = QStringLiteral("oauth%1").arg(++users_);
        // Either failure gives an empty string, which each caller checks: QVERIFY returns without
        // a value and cannot stand in a function that returns one.
        if (!pop_.addUser(user, QStringLiteral("never-sent")) || !pop_.addMessages(user, 3))
            return {};
        // The authorization server signs in one user at a time as far as these tests go: the
        // latest newUser() decides whose approval the next run gets.
        authorization_.signInAs(user);
        return user;
    }
    QString ini(const QString& keys) {
        return writeFile(home_, QStringLiteral("plsr-%1.ini").arg(users_),
                         QStringLiteral("[settings]\nRounds=off\n[OAuth2 127.0.0.1]\n%1").arg(keys).toUtf8());
    }
    QString endpoints(bool withDevice) const {
        // One arg() call fills all three places in a single pass, so a percent sequence inside an
        // address is not taken for a place marker.
        QString keys = QStringLiteral("AuthorizeUrl=%1\nTokenUrl=%2\nClientId=%3\nScope=pop\n")
                           .arg(authorization_.authorizeUrl().toString(),
                                authorization_.tokenUrl().toString(), authorization_.clientId());
        if (withDevice)
            keys += QStringLiteral("DeviceUrl=%1\n").arg(authorization_.deviceUrl().toString());
        return keys;
    }
    // Everything but the way of signing in, which callers put in front. The port is the POP3 one;
    // the IMAP test builds its own list.
    QStringList options(const QString& iniPath, const QString& user) const {
        return {QStringLiteral("--config"),   iniPath,
                QStringLiteral("--yes"),      QStringLiteral("--json"),
                QStringLiteral("-v"),         QStringLiteral("--port"),
                QString::number(pop_.port()), user + QStringLiteral("@127.0.0.1")};
    }
    // Reads standard error while the command runs until a line matches; the lines read so far
    // are kept in err.
    static QString waitForLine(PlsrCleanRun& run, QByteArray& err, const QRegularExpression& pattern) {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                // Reading empties the process's buffer, so what is taken here has to stay in err;
                // callers append run.err after finish() to have the whole text.
                err += run.process.readAllStandardError();
                // All the text so far is split again at each poll, so a match that arrived in two
                // reads is still found. If several lines match, the last one wins.
                for (const QByteArray& line : err.split('\n'))
                    if (const auto m = pattern.match(QString::fromUtf8(line)); m.hasMatch())
                        found = m.captured(0);
                // A command that has ended stops the wait at once instead of using up the 30
                // seconds. The wait then succeeds without a match, which is why its result is
                // dropped and found alone decides.
                return !found.isEmpty() || run.process.state() == QProcess::NotRunning;
            },
            30000);
        return found;
    }
    // Takes err beside run.err because waitForLine() may have read part of standard error already.
    // A failed check returns from this helper only, so callers make it their last step.
    void checkNothingSecretShown(const PlsrCleanRun& run, const QByteArray& err, const QString& iniPath) {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read after the run has finished, so a token written back to the settings would be seen.
        const QByteArray iniBytes = file.readAll();
        for (const QString& secret :
             authorization_.issuedAccessTokens() + authorization_.issuedRefreshTokens()) {
            const QByteArray bytes = secret.toUtf8();
            QVERIFY2(!run.out.contains(bytes) && !err.contains(bytes) && !run.err.contains(bytes),
                     qPrintable(run.describe()));
            QVERIFY(!iniBytes.contains(bytes));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY(authorization_.listen());
        // Dovecot is given the introspection address before it starts, and the authorization
        // server has to be listening by then for that address to be of use.
        pop_.enableOAuth2(authorization_.introspectionUrl().toString());
        pop_.enableImap();
        QVERIFY2(pop_.start(), qPrintable(pop_.errorString()));
    }
    void cleanupTestCase() { pop_.stop(); }

    void signsInAndCleans_data() {
        QTest::addColumn<Way>("way");
        QTest::newRow("browser") << Way::Browser;
        QTest::newRow("device code") << Way::Device;
        QTest::newRow("--token-command") << Way::Command;
        QTest::newRow("TokenCommand in plsr.ini") << Way::IniCommand;
    }
    // Runs one row from sign-in to empty mailbox. Only the browser row has to act while the
    // command runs; the others go straight to finish().
    void signsInAndCleans() {
        QFETCH(Way, way);
        const QString user = newUser();
        QVERIFY(!user.isEmpty());
        QString keys = endpoints(way == Way::Device);
        QStringList extra{QStringLiteral("--oauth2")};
        if (way == Way::Command || way == Way::IniCommand) {
            // From a file, as a helper would keep it: the command itself holds no token.
            const QString tokenFile = writeFile(home_, user + QStringLiteral(".token"),
                                                authorization_.issueAccessToken(user, 1h).toUtf8() + "\n");
            // The quotes keep a path with spaces in one piece.
            const QString command = QStringLiteral("cat '%1'").arg(tokenFile);
            if (way == Way::Command)
                extra = QStringList{QStringLiteral("--token-command"), command};
            else
                keys = QStringLiteral("TokenCommand=%1\n").arg(command);
        }
        const QString iniPath = ini(keys);
        // Set before the command starts, since it polls on its own. With 2, the first poll finds
        // no approval yet and the command has to ask again.
        authorization_.approveDevicesAtPoll(way == Way::Device ? 2 : 0);

        PlsrCleanRun run(extra + options(iniPath, user), home_.path());
        QByteArray err;
        if (way == Way::Browser) {
            // The address alone on its line, as a terminal makes it a link.
            const QRegularExpression address(
                QStringLiteral("^") + QRegularExpression::escape(authorization_.authorizeUrl().toString()) +
                QStringLiteral("\\?\\S+$"));
            const QString shown = waitForLine(run, err, address);
            QVERIFY2(!shown.isEmpty(), err.constData());
            TestBrowser browser;
            // The address is printed already percent-encoded; fromEncoded() takes it as it stands,
            // so the browser follows exactly what was shown.
            browser.open(QUrl::fromEncoded(shown.toLatin1()));
            QVERIFY(browser.waitForPage());
            QVERIFY(browser.page().contains("close this window"));
        }
        QVERIFY(run.finish());
        err += run.err;
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        // POP3 removes marked messages only when the session ends after QUIT, so counting earlier
        // could still find them.
        QVERIFY(pop_.waitForSessionsToEnd());
        QCOMPARE(pop_.messageCount(user), 0);
        // Anything on standard output besides the object would make parsing fail and leave an
        // empty object, which the next comparison catches.
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(json.value("end").toString(), "deleted");
        QVERIFY(!json.value("mechanism").toString().isEmpty());
        if (way == Way::Device) {
            // The authorization server is shared, so the code of this run is the newest one.
            const QString code = authorization_.userCodes().constLast();
            QVERIFY2(err.contains(("enter the code " + code).toUtf8()), err.constData());
            QVERIFY(err.contains(authorization_.url().toString().toUtf8() + "/device\n"));
        }
        checkNothingSecretShown(run, err, iniPath);
    }

    // The refresh token of one run serves the next when a keyring answers; without one, the next
    // run signs in again.
    void refreshTokenKeptBetweenRuns_data() {
        QTest::addColumn<PrivateKeyring::Contents>("bus");
        QTest::addColumn<bool>("kept");
        QTest::newRow("keyring") << PrivateKeyring::Contents::SecretService << true;
        QTest::newRow("no keyring on the bus") << PrivateKeyring::Contents::BusOnly << false;
    }
    void refreshTokenKeptBetweenRuns() {
        QFETCH(PrivateKeyring::Contents, bus);
        QFETCH(bool, kept);
        PrivateKeyring keyring;
        // Started once for both runs, so what the first stores is there for the second; each run
        // reaches it through keyring.environment().
        QVERIFY2(keyring.start(bus), qPrintable(keyring.errorString()));
        const QString user = newUser();
        QVERIFY(!user.isEmpty());
        const QString iniPath = ini(endpoints(true));
        // One complete run. Either the user code is shown and no refresh request is made, or no
        // code is shown and exactly one is made: a count of 4 before has to be 4 or 5 after.
        const auto signInRun = [&](bool expectCode) {
            const int refreshes = authorization_.tokenRequests(QStringLiteral("refresh_token"));
            authorization_.approveDevicesAtPoll(1);
            PlsrCleanRun run(QStringList{QStringLiteral("--oauth2")} + options(iniPath, user), home_.path(),
                             keyring.environment());
            QVERIFY(run.finish());
            QVERIFY2(run.status == 0, qPrintable(run.describe()));
            QCOMPARE(run.err.contains("enter the code"), expectCode);
            QCOMPARE(authorization_.tokenRequests(QStringLiteral("refresh_token")) - refreshes,
                     expectCode ? 0 : 1);
            QVERIFY(pop_.waitForSessionsToEnd());
            QCOMPARE(pop_.messageCount(user), 0);
            checkNothingSecretShown(run, run.err, iniPath);
        };
        signInRun(true);
        // The first run emptied the mailbox; without new messages the second would pass the zero
        // count having deleted nothing.
        QVERIFY(pop_.addMessages(user, 2));
        // With a keyring, kept is true and no code is expected; with the bus alone the code has to
        // appear again.
        signInRun(!kept);
    }

    // A sign-in is for one protocol's scope: the refresh token kept from a POP3 run is not
    // offered for IMAP, which signs in anew and keeps its own for the next IMAP run.
    void signInsKeptPerProtocol() {
        PrivateKeyring keyring;
        QVERIFY2(keyring.start(PrivateKeyring::Contents::SecretService), qPrintable(keyring.errorString()));
        const QString user = newUser();
        QVERIFY(!user.isEmpty());
        const QString iniPath = ini(endpoints(true));
        // The scheme and port are part of the address here, so neither --port nor options() is
        // used.
        const QStringList imap{QStringLiteral("--config"), iniPath, QStringLiteral("--yes"),
                               QStringLiteral("-v"),
                               QStringLiteral("imap://%1@127.0.0.1:%2").arg(user).arg(pop_.imapPort())};
        // The parameter hides the member options() inside the lambda; the call that passes
        // options(iniPath, user) is outside it and still reaches the member.
        const auto signInRun = [&](const QStringList& options, bool expectCode) {
            const int refreshes = authorization_.tokenRequests(QStringLiteral("refresh_token"));
            authorization_.approveDevicesAtPoll(1);
            PlsrCleanRun run(QStringList{QStringLiteral("--oauth2")} + options, home_.path(),
                             keyring.environment());
            QVERIFY(run.finish());
            QVERIFY2(run.status == 0, qPrintable(run.describe()));
            QCOMPARE(run.err.contains("enter the code"), expectCode);
            QCOMPARE(authorization_.tokenRequests(QStringLiteral("refresh_token")) - refreshes,
                     expectCode ? 0 : 1);
            QVERIFY(pop_.waitForSessionsToEnd());
            QCOMPARE(pop_.messageCount(user), 0);
            checkNothingSecretShown(run, run.err, iniPath);
        };
        signInRun(options(iniPath, user), true);
        QVERIFY(pop_.addMessages(user, 2));
        // The keyring holds only the POP3 sign-in at this point. Expecting a code also expects no
        // refresh request, which shows that the POP3 token was not tried.
        signInRun(imap, true);
        QVERIFY(pop_.addMessages(user, 2));
        // Now the IMAP sign-in is stored too, so this run has to refresh once and show no code.
        signInRun(imap, false);
    }

    // Empty keys stand for the test server's own addresses. The others use names under .test, a
    // domain reserved for testing.
    void failedSignIns_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("no client id")
            << "AuthorizeUrl=https://sso.example.test/a\nTokenUrl=https://sso.example.test/t\n"
            << QStringList{"--oauth2"} << 2 << "sign-in-needs-client-id"
            << "Sign-in needs a client id for this server: see OAUTH2 in plsr-clean(1) !!";
        QTest::newRow("declined") << "" << QStringList{"--oauth2"} << 4 << "sign-in-not-completed"
                                  << "Sign-in was not completed !!\nThe user declined.";
        // The command prints part of a token before it fails; the message may name the program and
        // its status, 7, but not that output.
        QTest::newRow("token command fails")
            << "" << QStringList{"--token-command", "sh -c 'echo tas-half-a-token; exit 7'"} << 4
            << "sign-in-not-completed"
            << "Sign-in was not completed !!\nThe token command sh failed with exit status 7.";
        QTest::newRow("plain http elsewhere")
            << "AuthorizeUrl=http://sso.example.test/a\nTokenUrl=http://sso.example.test/t\nClientId=c\n"
            << QStringList{"--oauth2"} << 4 << "sign-in-not-completed"
            << "Sign-in was not completed !!\nThe sign-in address http://sso.example.test/a is not https: a "
               "token "
               "must not travel in the clear.";
    }
    void failedSignIns() {
        QFETCH(QString, keys);
        QFETCH(QStringList, extra);
        const QString user = newUser();
        QVERIFY(!user.isEmpty());
        // Declined at the device code, the one a run without a display can be declined at.
        const QString iniPath = ini(keys.isEmpty() ? endpoints(true) : keys);
        PlsrCleanRun run(extra + options(iniPath, user), home_.path());
        QByteArray err;
        // A code exists only once the command has asked for one, so the refusal waits until it is
        // shown.
        if (QTest::currentDataTag() == QLatin1String("declined")) {
            QVERIFY(!waitForLine(run, err, QRegularExpression(QStringLiteral("enter the code"))).isEmpty());
            QVERIFY(authorization_.denyDevice(authorization_.userCodes().constLast()));
        }
        QVERIFY(run.finish());
        err += run.err;
        QTEST(run.status, "status");
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QTEST(json.value("end").toString(), "end");
        QTEST(json.value("message").toString(), "message");
        QCOMPARE(json.value("exitStatus").toInt(), run.status);
        // The last thing on standard error has to be the same message as in the JSON, once the
        // prefixes are taken off; -v may print other lines before it.
        QVERIFY2(withoutErrorPrefix(err).trimmed().endsWith(json.value("message").toString()),
                 err.constData());
        // Nothing reached the mail server.
        QCOMPARE(pop_.messageCount(user), 3);
        // This text comes from the command, not from the authorization server, so
        // checkNothingSecretShown() would not look for it.
        QVERIFY(!err.contains("tas-half-a-token"));
        checkNothingSecretShown(run, err, iniPath);
    }
};

// Runs on QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestPlsrCleanOAuth2)
#include "tst_plsrclean_oauth2.moc"
