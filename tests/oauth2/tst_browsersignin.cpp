// The sign-in in the browser against the tests' authorization server: the code comes back to
// the loopback listener only with our state, is exchanged only with our verifier, and a
// sign-in that goes wrong or never finishes ends with its reason and no token.
#include "SignInRig.h"

#include <QTcpSocket>
#include <QTest>

using namespace plsr;
using namespace plsr::test;
using namespace std::chrono_literals;

namespace {

// Changes one parameter of an address, as someone between the browser and the program could.
QUrl withParameter(QUrl address, const QString& name, const QString& value) {
    QUrlQuery query(address);
    query.removeAllQueryItems(name);
    query.addQueryItem(name, value);
    address.setQuery(query);
    return address;
}

enum class Fault { None, State, Challenge, Refused, MissingState };

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestBrowserSignIn : public QObject {
    Q_OBJECT

private slots:
    void signIn_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("exchanges");
        // The page is sent before the code is exchanged: it can only tell of the redirect.
        QTest::addColumn<bool>("pageSaysDone");
        QTest::addColumn<int>("status"); // the page's
        QTest::newRow("success") << Fault::None << true << "" << 1 << true << 200;
        // Neither is exchanged: a code that did not come back with our state is not ours. Any
        // local process could send it, so it does not end the sign-in either: the deadline does.
        QTest::newRow("other state") << Fault::State << false << "" << 0 << false << 400;
        QTest::newRow("no state") << Fault::MissingState << false << "" << 0 << false << 400;
        QTest::newRow("other challenge")
            << Fault::Challenge << false << "code_verifier does not match" << 1 << true << 200;
        // A form's encoding: "+" for a space, "%2B" for a plus.
        QTest::newRow("provider's error")
            << Fault::Refused << false << "Need admin approval for Pelsaran+" << 0 << false << 200;
    }
    void signIn() {
        QFETCH(Fault, fault);
        QFETCH(bool, signedIn);
        QFETCH(QString, reason);
        SignInRig rig;
        QVERIFY(rig.start());
        if (fault == Fault::Refused)
            rig.server.refuseSignIn(QStringLiteral("access_denied"),
                                    QStringLiteral("Need admin approval for Pelsaran+"));
        rig.browser.rewrite = [fault, &rig](const QUrl& address) {
            const bool toServer = address.port() == rig.server.url().port();
            if (fault == Fault::Challenge && toServer)
                return withParameter(address, QStringLiteral("code_challenge"),
                                     QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
            if (fault == Fault::State && !toServer)
                return withParameter(address, QStringLiteral("state"), QStringLiteral("forged"));
            if (fault == Fault::MissingState && !toServer) {
                QUrl stripped = address;
                QUrlQuery query(address);
                query.removeAllQueryItems(QStringLiteral("state"));
                stripped.setQuery(query);
                return stripped;
            }
            return address;
        };
        const auto source = rig.source();
        source->browserDeadline = 1500ms;
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QVERIFY(outcome);
        QCOMPARE(outcome->kind == TokenOutcome::Kind::Ready, signedIn);
        if (reason.isEmpty() && !signedIn)
            QCOMPARE(outcome->reason, QString());
        QVERIFY2(outcome->reason.contains(reason), qPrintable(outcome->reason));
        QTEST(rig.server.tokenRequests(QStringLiteral("authorization_code")), "exchanges");
        QVERIFY(rig.browser.waitForPage());
        QTEST(rig.browser.status(), "status");
        QFETCH(bool, pageSaysDone);
        if (rig.browser.status() == 200) {
            QVERIFY(rig.browser.page().contains("close this window"));
            QCOMPARE(rig.browser.page().contains("not completed"), !pageSaysDone);
        } else {
            QVERIFY(rig.browser.page().contains("does not belong to the sign-in under way"));
        }

        // What the browser was sent: the client, our own redirect on 127.0.0.1, S256.
        const QUrlQuery asked(rig.browser.visited().value(0));
        QCOMPARE(asked.queryItemValue("client_id"), rig.server.clientId());
        QCOMPARE(asked.queryItemValue("code_challenge_method"), "S256");
        QVERIFY(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded).startsWith("http://127.0.0.1:"));
        QCOMPARE(asked.queryItemValue("scope", QUrl::FullyDecoded), "pop offline_access");
        if (!signedIn) {
            QVERIFY(source->accessToken().isEmpty());
            QVERIFY(!rig.stored());
            return;
        }
        QCOMPARE(rig.server.userOfAccessToken(source->accessToken()), "bob@example.test");
        QCOMPARE(rig.stored(), rig.server.issuedRefreshTokens().value(0));
    }

    void verifierAndStateAreFreshEachTime() {
        SignInRig rig;
        QVERIFY(rig.start());
        QStringList challenges;
        QStringList states;
        for (int i = 0; i < 2; ++i) {
            const auto source = rig.source();
            QVERIFY(SignInRig::wait(*source));
            rig.store.remove(rig.storeKey(), [](bool) {}); // or the second would only refresh
            const QUrlQuery asked(rig.browser.visited().value(0));
            challenges << asked.queryItemValue("code_challenge");
            states << asked.queryItemValue("state");
        }
        QVERIFY(challenges[0] != challenges[1]);
        QVERIFY(states[0] != states[1]);
        // 32 random bytes or more behind the verifier: its hash says nothing, but 16 bytes of state do.
        QVERIFY(states[0].size() >= 22);
    }

    void redirectThatNeverComes() {
        SignInRig rig;
        QVERIFY(rig.start());
        const auto source = rig.source();
        QUrl shown;
        source->openBrowser = [&shown](const QUrl& address) {
            shown = address;
            return true; // "opened", but the user never signs in
        };
        source->browserDeadline = 300ms;
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, TokenOutcome::Kind::NotCompleted);
        QVERIFY(outcome->reason.isEmpty());
        // The listener is gone with the sign-in.
        const QUrl redirect(QUrlQuery(shown).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
        QVERIFY(!late.waitForConnected(2000));
    }

    void browserThatCannotOpen() {
        SignInRig rig;
        QVERIFY(rig.start());
        const auto source = rig.source();
        source->openBrowser = [](const QUrl&) { return false; };
        const std::optional<TokenOutcome> outcome = SignInRig::wait(*source);
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, TokenOutcome::Kind::NotCompleted);
        QVERIFY(!outcome->reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browsersignin.moc"
