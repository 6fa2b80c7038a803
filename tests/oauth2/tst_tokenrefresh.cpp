// A kept refresh token spares the browser; a refused one is removed and the user signs in again;
// an access token is used again only while it has time left; a renewal never gives back the token
// the server refused. The device code flow waits for the user's approval.
#include "SignInRig.h"
#include "clean/CleanRequest.h"

#include <QTest>

using namespace plsr;
using namespace plsr::test;
using namespace std::chrono_literals;

// A real TokenSource runs against the rig's own server. Which way a token was obtained is read
// from the outside: rig.browserOpened counts browser sign-ins, and tokenRequests counts the
// exchanges of one grant type. The tests build a fresh rig each, so counts and stored tokens start
// anew, and a token to be found in the store is put there before the first fetch.
class TestTokenRefresh : public QObject {
    Q_OBJECT

private slots:
    void keptRefreshTokenSparesTheBrowser() {
        SignInRig rig;
        QVERIFY(rig.start());
        // The token has to come from the server itself, because the server must recognise it when
        // the source sends it back.
        const QString kept = rig.server.issueRefreshToken(QStringLiteral("bob@example.test"));
        rig.storeRefresh(kept);
        const auto source = rig.source();
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, TokenOutcome::Kind::Ready);
        QCOMPARE(rig.browserOpened, 0);
        QCOMPARE(rig.server.tokenRequests(QStringLiteral("refresh_token")), 1);
        // Asks the server whose token this is, which shows that the source holds one really issued
        // for this user.
        QCOMPARE(rig.server.userOfAccessToken(source->accessToken()), "bob@example.test");
        // The server does not rotate tokens here, so the refresh must leave the stored one in
        // place, neither removed nor overwritten.
        QCOMPARE(rig.stored(), kept);
    }

    // Granted for one protocol's scope, a token is not offered for the other's: the IMAP sign-in
    // asks afresh and keeps its own, and POP3's stays where it was.
    void aTokenKeptForPop3IsNotUsedForImap() {
        SignInRig rig;
        QVERIFY(rig.start());
        const QString pop3 = rig.server.issueRefreshToken(QStringLiteral("bob@example.test"));
        rig.storeRefresh(pop3);
        // Host and user stay the same, so the protocol is the one part of the store key that can
        // keep the two tokens apart.
        OAuth2Provider imap = rig.provider();
        imap.protocol = MailProtocol::Imap;
        imap.scope = QStringLiteral("imap offline_access");
        const auto source = rig.source(imap);
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        QCOMPARE(rig.browserOpened, 1);
        // Zero means the POP3 token was not even tried. Trying it and falling back to the browser
        // would also end in Ready, with the browser opened once.
        QCOMPARE(rig.server.tokenRequests(QStringLiteral("refresh_token")), 0);
        QCOMPARE(rig.stored(), pop3);
        const QString imapKey =
            TokenSource::storeKey(QStringLiteral("bob@example.test"), imap.host, MailProtocol::Imap);
        QVERIFY(imapKey != rig.storeKey());
        std::optional<QString> kept;
        // The result comes through a callback, and the check below reads it without running an
        // event loop, so it relies on this store answering before read() returns.
        rig.store.read(imapKey, [&kept](std::optional<QString> s) { kept = std::move(s); });
        QVERIFY(kept && *kept != pop3);
    }

    void rotatedRefreshTokenReplacesTheKeptOne() {
        SignInRig rig;
        QVERIFY(rig.start());
        // With rotation on, an exchange brings a new refresh token along with the access token,
        // and the source has to store it.
        rig.server.rotateRefreshTokens(true);
        const QString kept = rig.server.issueRefreshToken(QStringLiteral("bob@example.test"));
        rig.storeRefresh(kept);
        const auto source = rig.source();
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        QVERIFY(rig.stored() != kept);
        // The line above would also hold for an empty store; this one pins the stored value to the
        // newest token the server gave out.
        QCOMPARE(rig.stored(), rig.server.issuedRefreshTokens().constLast());
    }

    void refusedRefreshSignsInAgain() {
        SignInRig rig;
        QVERIFY(rig.start());
        // Issued and then revoked, so the server answers the exchange with a refusal, which is a
        // different path from having nothing stored.
        const QString revoked = rig.server.issueRefreshToken(QStringLiteral("bob@example.test"));
        rig.server.revokeRefreshToken(revoked);
        rig.storeRefresh(revoked);
        const auto source = rig.source();
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, TokenOutcome::Kind::Ready);
        QCOMPARE(rig.browserOpened, 1);
        // A full sign-in followed the refusal: the browser brought one code, and that code was
        // exchanged once.
        QCOMPARE(rig.server.tokenRequests(QStringLiteral("authorization_code")), 1);
        const std::optional<QString> now = rig.stored();
        QVERIFY(now && *now != revoked);
    }

    void refusedRefreshWithoutSignInLeavesNothingKept() {
        SignInRig rig;
        QVERIFY(rig.start());
        const QString revoked = rig.server.issueRefreshToken(QStringLiteral("bob@example.test"));
        rig.server.revokeRefreshToken(revoked);
        rig.storeRefresh(revoked);
        const auto source = rig.source();
        // Returning false tells the source that no browser could be started, so the sign-in that
        // follows the refusal ends without a token.
        source->openBrowser = [](const QUrl&) { return false; };
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::NotCompleted);
        // The refused token is removed even though no new one takes its place; otherwise the next
        // run would offer it again.
        QVERIFY(!rig.stored());
    }

    // The access token is asked for again only when less than a minute of it is left.
    void heldTokenUntilItExpires_data() {
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("refreshes");
        // 3600 s is well over the minute, so the second fetch uses the held token and the server
        // sees no refresh.
        QTest::newRow("an hour left") << 3600 << 0;
        // 30 s is under the minute, so the second fetch goes to the server although the token has
        // not expired yet.
        QTest::newRow("half a minute left") << 30 << 1;
    }
    void heldTokenUntilItExpires() {
        QFETCH(int, lifetime);
        SignInRig rig;
        QVERIFY(rig.start());
        rig.server.setAccessTokenLifetime(std::chrono::seconds(lifetime));
        const auto source = rig.source();
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        const QString first = source->accessToken();
        // The first fetch signed in through the browser. This second one is what the table is
        // about: it either hands out the held token or uses the refresh token that came with the
        // sign-in.
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        QTEST(rig.server.tokenRequests(QStringLiteral("refresh_token")), "refreshes");
        QCOMPARE(rig.browserOpened, 1);
        QCOMPARE(source->accessToken() == first, lifetime == 3600);
    }

    void renewalNeverGivesTheRefusedToken() {
        SignInRig rig;
        QVERIFY(rig.start());
        const auto source = rig.source();
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        const QString refused = source->accessToken();
        CleanRequest request;
        // Gives the request both the token and the means to renew it, so the code that uses the
        // request needs no access to the source.
        source->fillRequest(request);
        QCOMPARE(request.credentialKind, CredentialKind::AccessToken);
        QCOMPARE(request.credential(), refused);
        // Optional, to tell "not answered yet" from an answer of false; the wait below ends on
        // either answer.
        std::optional<bool> renewed;
        request.renewCredential([&renewed](bool r) { renewed = r; });
        QVERIFY(QTest::qWaitFor([&renewed] { return renewed.has_value(); }, 15000));
        QVERIFY(*renewed);
        QVERIFY(request.credential() != refused);
        QCOMPARE(rig.server.userOfAccessToken(request.credential()), "bob@example.test");
        // The one opening belongs to the first sign-in, so the renewal itself went without the
        // user.
        QCOMPARE(rig.browserOpened, 1);
    }

    void missingClientIdAsksForNothing() {
        SignInRig rig;
        QVERIFY(rig.start());
        OAuth2Provider provider = rig.provider();
        provider.clientId.clear();
        const auto source = rig.source(provider);
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::NeedsClientId);
        QCOMPARE(rig.browserOpened, 0);
        // The missing id is noticed before anything is sent, so the server has seen no request of
        // any kind.
        QVERIFY(rig.server.requests().isEmpty());
    }

    void tokenCommandNeedsNoClientId() {
        SignInRig rig;
        QVERIFY(rig.start());
        OAuth2Provider provider = rig.provider();
        provider.clientId.clear();
        const auto source = rig.source(provider);
        // The command prints "command.tok" and a line break; the token is expected without the
        // break, which would otherwise become part of the credential.
        source->setTokenCommand(QStringLiteral("printf 'command.tok\\n'"));
        QCOMPARE(SignInRig::wait(*source)->kind, TokenOutcome::Kind::Ready);
        QCOMPARE(source->accessToken(), "command.tok");
        QVERIFY(rig.server.requests().isEmpty());
        // A command that exits with 1 and prints nothing. The second argument of wait() below asks
        // for a renewal, so the token already held does not answer for it.
        source->setTokenCommand(QStringLiteral("false"));
        const std::optional<TokenOutcome> renewed = SignInRig::wait(*source, true);
        QCOMPARE(renewed->kind, TokenOutcome::Kind::NotCompleted);
        QVERIFY(renewed->reason.contains("false failed with exit status 1"));
        // After a failed renewal the old token is gone too, so a caller cannot go on using it by
        // mistake.
        QVERIFY(source->accessToken().isEmpty());
    }

    void plainTextEndpointIsNeverAsked() {
        SignInRig rig;
        QVERIFY(rig.start());
        OAuth2Provider provider = rig.provider();
        provider.tokenUrl = QUrl(QStringLiteral("http://tokens.example.test/token"));
        const auto source = rig.source(provider);
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QCOMPARE(outcome->kind, TokenOutcome::Kind::NotCompleted);
        QVERIFY(outcome->reason.contains("not https"));
        // The address is checked before the sign-in starts, so the user is not sent to the browser
        // for a code that could not be exchanged.
        QCOMPARE(rig.browserOpened, 0);
    }

    void deviceCode_data() {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved") << true;
        QTest::newRow("declined") << false;
    }
    void deviceCode() {
        QFETCH(bool, approve);
        SignInRig rig;
        QVERIFY(rig.start());
        const auto source = rig.source();
        QString shownAddress;
        QString shownCode;
        // With this handler set the source takes the device flow: it shows an address and a code,
        // and the browser count stays at zero.
        source->showDeviceCode = [&](const QString& address, const QString& code) {
            shownAddress = address;
            shownCode = code;
        };
        std::optional<TokenOutcome> outcome;
        // Calls fetch() directly rather than SignInRig::wait(), because the test has to act as the
        // user while the fetch is still running.
        source->fetch([&outcome](const TokenOutcome& o) { outcome = o; });
        QVERIFY(QTest::qWaitFor([&] { return !shownCode.isEmpty(); }, 10000));
        QCOMPARE(shownCode, rig.server.userCodes().value(0));
        QVERIFY(shownAddress.startsWith(rig.server.url().toString()));
        // The user takes a while: the program polls and hears "authorization_pending".
        QTest::qWait(1500);
        QVERIFY(!outcome);
        QVERIFY(approve ? rig.server.approveDevice(shownCode) : rig.server.denyDevice(shownCode));
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        // One comparison serves both rows: approval must give Ready, and a refusal must give
        // something else.
        QCOMPARE(outcome->kind == TokenOutcome::Kind::Ready, approve);
        QCOMPARE(rig.browserOpened, 0);
        if (approve)
            QCOMPARE(rig.server.userOfAccessToken(source->accessToken()), "bob@example.test");
        else
            QCOMPARE(outcome->reason, "The user declined.");
    }

    // An interval in the millions of seconds overflowed the timer: 4294968 s polled every 0.7 s,
    // 2147484 s never. Clamped, both wait a minute; none and zero wait RFC 8628's 5 s.
    void deviceIntervalIsClamped_data() {
        QTest::addColumn<int>("interval");
        // In milliseconds this is 4294968000, which is 704 more than 2^32, so 32 bits would keep
        // just the 704.
        QTest::newRow("4294968 s") << 4294968;
        // In milliseconds this is 2147484000, which is 353 above the largest signed 32-bit value,
        // 2147483647, and would turn negative there.
        QTest::newRow("2147484 s") << 2147484;
        QTest::newRow("none") << 0;
    }
    void deviceIntervalIsClamped() {
        QFETCH(int, interval);
        SignInRig rig;
        QVERIFY(rig.start());
        rig.server.setDevicePollInterval(interval);
        // The first poll would already be approved, so a poll that came too early would be
        // answered and counted.
        rig.server.approveDevicesAtPoll(1);
        const auto source = rig.source();
        bool shown = false;
        source->showDeviceCode = [&](const QString&, const QString&) { shown = true; };
        source->fetch([](const TokenOutcome&) {});
        QVERIFY(QTest::qWaitFor([&] { return shown; }, 10000));
        const QString grant = QStringLiteral("urn:ietf:params:oauth:grant-type:device_code");
        // Two seconds lie between the 0.7 s of an overflowed interval and the 5 s of the shortest
        // correct one, so the count of zero below tells them apart in reasonable time.
        QTest::qWait(2000);
        QCOMPARE(rig.server.tokenRequests(grant), 0);
    }
};

QTEST_GUILESS_MAIN(TestTokenRefresh)
#include "tst_tokenrefresh.moc"
