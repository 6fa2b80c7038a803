#pragma once
// The credential of a clean, where it is not a password typed: for an account whose server has
// an OAuth2 provider (built in, or a section of plsr.ini) and no password, a token, held from an
// earlier clean, refreshed with the refresh token kept in the secret store, or signed in for
// anew. Every front end asks here (the main window, its Select window, and through them any
// window that cleans), so that none repeats the sign-in; the front end brings only how the
// browser is opened and what is shown meanwhile. The token source is kept while the account stays
// the same, so that a second clean uses the token (or the refresh token) of the first.

#include "clean/CleanRequest.h"
#include "oauth2/TokenSource.h"
#include "platform/core/MemorySecretStore.h"

#include <chrono>
#include <functional>
#include <memory>

namespace plsr {

class SessionSignIn {
public:
    SessionSignIn();
    ~SessionSignIn();

    // Where refresh tokens are kept; memory for this run unless another store is given (the
    // keyring). The store outlives this object.
    void useSecretStore(SecretStore& store);

    // Why the last takes() refused a request, for a front end that names it: the server's host
    // has no provider.
    QString refusedHost() const { return refusedHost_; }

    // The browser is to show `address`; the sign-in gives up after `deadline`. True when it did
    // (a front end that shows the address itself may answer true either way).
    std::function<bool(const QUrl& address, std::chrono::milliseconds deadline)> openBrowser;
    // A new sign-in begins (not a refresh, not a token held); withBrowser false for a device code.
    std::function<void(bool withBrowser)> signingIn;
    // Set: the device-code sign-in instead of the browser, where the provider has a device address.
    std::function<void(const QString& address, const QString& userCode)> showDeviceCode;
    // Set: this command prints the token (plsr-clean's --token-command), for any server, with or
    // without a provider.
    QString tokenCommand;

    using Done = std::function<void(const TokenOutcome& outcome, CleanRequest request)>;
    // Takes the request when it is one for OAuth2 (the settings file `iniPath` names the
    // providers beyond the built-in ones): `done` follows from the event loop, with the request's
    // credential filled when the outcome is Ready; it runs straight from the event loop, so it
    // hands its failures to AppException itself. False for a request to start as it is (a
    // password given, no provider, an account the clean itself refuses).
    bool takes(const CleanRequest& request, const QString& iniPath, Done done);
    // Whether takes() would take the request, asking nothing of anyone (a front end that chooses
    // its secret store only for a sign-in asks this first).
    bool accepts(const CleanRequest& request, const QString& iniPath);
    bool underWay() const { return underWay_; }
    void cancel();

private:
    struct Accepted {
        OAuth2Provider provider;
        QString login;
    };
    std::optional<Accepted> accepted(const CleanRequest& request, const QString& iniPath);

    MemorySecretStore memory_;
    SecretStore* store_ = &memory_;
    std::unique_ptr<TokenSource> source_;
    QString sourceFor_; // the login@host of source_
    bool underWay_ = false;
    QString refusedHost_;
};

} // namespace plsr
