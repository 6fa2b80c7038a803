#include "session/SessionSignIn.h"

#include "clean/AccountSplit.h"
#include "clean/ChooseServer.h"
#include "clean/ProtocolRule.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"

namespace plsr {

SessionSignIn::SessionSignIn() = default;
SessionSignIn::~SessionSignIn() = default;

void SessionSignIn::useSecretStore(SecretStore& store) {
    source_.reset();
    store_ = &store;
}

std::optional<SessionSignIn::Accepted> SessionSignIn::accepted(const CleanRequest& request,
                                                               const QString& iniPath) {
    refusedHost_.clear();
    const AccountTarget target = accountTarget(request.account, request.protocol, request.security);
    if (target.account.isEmpty() || !request.credential || !trimmed(request.credential()).isEmpty())
        return std::nullopt;
    const Account& split = target.parts;
    if (split.error)
        return std::nullopt;
    // The provider of the server the clean will reach, over the protocol it will speak:
    // "alice@gmail.com" signs in at pop.gmail.com, or at imap.gmail.com under IMAP.
    const ServerChoice server = request.server ? *request.server : serverBeforeLookup(target, request.port);
    if (server.host.isEmpty())
        return std::nullopt; // the clean itself says that there is no POP3 there
    std::optional<OAuth2Provider> provider = providerFor(server.host, server.protocol, TIniFile(iniPath));
    if (!provider && tokenCommand.isEmpty()) {
        refusedHost_ = server.host;
        return std::nullopt;
    }
    if (!provider) {
        provider = OAuth2Provider{};
        provider->host = server.host;
        provider->protocol = server.protocol;
    }
    return Accepted{*provider, server.login};
}

bool SessionSignIn::accepts(const CleanRequest& request, const QString& iniPath) {
    return accepted(request, iniPath).has_value();
}

bool SessionSignIn::takes(const CleanRequest& request, const QString& iniPath, Done done) {
    const std::optional<Accepted> taken = accepted(request, iniPath);
    if (!taken)
        return false;
    const OAuth2Provider& provider = taken->provider;
    // A token is asked for one scope, and the scopes differ by protocol.
    const QString key = taken->login + u'@' + provider.host +
                        (provider.protocol == MailProtocol::Imap ? QStringLiteral(" imap") : QString());
    if (!source_ || sourceFor_ != key) {
        source_ = std::make_unique<TokenSource>(provider, taken->login, *store_);
        if (!tokenCommand.isEmpty())
            source_->setTokenCommand(tokenCommand);
        if (showDeviceCode)
            source_->showDeviceCode = [this](const QString& address, const QString& code) {
                showDeviceCode(address, code);
            };
        sourceFor_ = key;
        source_->openBrowser = [this](const QUrl& address) {
            return openBrowser ? openBrowser(address, source_->browserDeadline) : false;
        };
        source_->signingIn = [this](bool withBrowser) {
            if (signingIn)
                signingIn(withBrowser);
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
