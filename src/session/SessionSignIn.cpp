#include "session/SessionSignIn.h"

#include "clean/AccountSplit.h"
#include "clean/ChooseServer.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"

namespace plsr {

SessionSignIn::SessionSignIn() = default;
SessionSignIn::~SessionSignIn() = default;

void SessionSignIn::useSecretStore(SecretStore& store) {
    source_.reset();
    store_ = &store;
}

bool SessionSignIn::takes(const CleanRequest& request, const QString& iniPath, Done done) {
    const QString account = trimmed(request.account);
    if (account.isEmpty() || !request.credential || !trimmed(request.credential()).isEmpty())
        return false;
    const Account split = splitAccount(account);
    if (split.error)
        return false;
    // The provider of the server the clean will reach: "alice@gmail.com" signs in at pop.gmail.com.
    const ServerChoice server =
        request.server ? *request.server : chooseServer(split, request.port, request.security);
    if (server.host.isEmpty())
        return false; // the clean itself says that there is no POP3 there
    const std::optional<OAuth2Provider> provider = providerFor(server.host, TIniFile(iniPath));
    if (!provider)
        return false;
    const QString key = server.login + u'@' + server.host;
    if (!source_ || sourceFor_ != key) {
        source_ = std::make_unique<TokenSource>(*provider, server.login, *store_);
        sourceFor_ = key;
        source_->openBrowser = [this](const QUrl& address) {
            return openBrowser ? openBrowser(address, source_->browserDeadline) : false;
        };
        source_->signingIn = [this](bool) {
            if (signingIn)
                signingIn();
        };
    }
    underWay_ = true;
    source_->fetch([this, request, done = std::move(done)](const TokenOutcome& outcome) {
        underWay_ = false;
        CleanRequest filled = request;
        if (outcome.kind == TokenOutcome::Kind::Ready)
            source_->fillRequest(filled);
        done(outcome, std::move(filled));
    });
    return true;
}

void SessionSignIn::cancel() {
    underWay_ = false;
    if (source_)
        source_->cancel();
}

} // namespace plsr
