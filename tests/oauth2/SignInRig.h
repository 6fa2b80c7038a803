/*
 * Runs a whole sign-in inside one test process: the token source, the browser and the
 * authorization server meet over local addresses, and secrets stay in memory. A test calls start()
 * first, because provider() reads its endpoints from the running server, then takes a source and
 * passes it to wait(). The source calls back into the rig to open the browser. The same user and
 * host name the secret everywhere, so stored() and storeRefresh() reach the entry the source uses.
 */
#pragma once
// A token source pointed at the test authorization server, with the test browser as the
// desktop's browser and the store in memory: what the sign-in tests start from.

#include "oauth2/TokenSource.h"
#include "platform/core/MemorySecretStore.h"
#include "support/TestAuthorizationServer.h"
#include "support/TestBrowser.h"

#include <QTest>
#include <optional>

namespace plsr::test {

struct SignInRig {
    TestAuthorizationServer server;
    TestBrowser browser;
    MemorySecretStore store;
    int browserOpened = 0;

    bool start() {
        if (!server.listen())
            return false;
        server.signInAs(QStringLiteral("bob@example.test"));
        return true;
    }

    OAuth2Provider provider() const {
        OAuth2Provider p;
        p.host = QStringLiteral("pop.example.test");
        p.authorizeUrl = server.authorizeUrl();
        p.tokenUrl = server.tokenUrl();
        p.deviceUrl = server.deviceUrl();
        p.clientId = server.clientId();
        p.scope = QStringLiteral("pop offline_access");
        return p;
    }

    std::unique_ptr<TokenSource> source(const OAuth2Provider& p) {
        auto made = std::make_unique<TokenSource>(p, QStringLiteral("bob@example.test"), store);
        // Holds a pointer to the rig, so the source must be destroyed before it. A test may put
        // its own function here instead, and then browserOpened no longer counts.
        made->openBrowser = [this](const QUrl& address) {
            ++browserOpened;
            browser.open(address);
            return true;
        };
        return made;
    }
    std::unique_ptr<TokenSource> source() { return source(provider()); }

    QString storeKey() const {
        return TokenSource::storeKey(QStringLiteral("bob@example.test"), provider().host);
    }
    std::optional<QString> stored() {
        std::optional<QString> secret;
        // The callback fills a local, so this relies on the memory store answering before read()
        // returns.
        store.read(storeKey(), [&secret](std::optional<QString> s) { secret = std::move(s); });
        return secret;
    }
    void storeRefresh(const QString& token) {
        store.write(storeKey(), token, [](bool) {});
    }

    // Runs the source's fetch (or renew) to its end; nothing when it never ends.
    static std::optional<TokenOutcome> wait(TokenSource& source, bool renew = false, int timeoutMs = 15000) {
        std::optional<TokenOutcome> outcome;
        const auto done = [&outcome](const TokenOutcome& o) { outcome = o; };
        if (renew)
            source.renew(done);
        else
            source.fetch(done);
        // Waiting runs the event loop, which the sockets need to make progress. An outcome
        // delivered during the call above is seen at once.
        if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, timeoutMs))
            return std::nullopt;
        return outcome;
    }
};

} // namespace plsr::test
