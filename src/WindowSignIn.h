#pragma once
// The window's OAuth2 sign-in: for an account whose server has a provider (built in, or a section
// of plsr.ini), an empty password field means "sign in with OAuth2" instead of a missing
// password. The browser is opened through the desktop, the status line says "Signing in with the
// browser" and a small dialog shows the address, the time left and Cancel (SignInDialog.h), and
// once a token is there the clean starts with it; a typed password still logs in
// with USER/PASS. The token source is kept while the account stays the same, so that a second
// clean uses the token (or the refresh token) of the first.

#include "SignInDialog.h"
#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "oauth2/TokenSource.h"
#include "platform/core/MemorySecretStore.h"

#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace plsr {

class WindowSignIn {
public:
    // start runs the clean of a request; parent is the window the boxes belong to.
    WindowSignIn(const CleanState& state, CleanWindow& window, QWidget* parent,
                 std::function<void(CleanRequest)> start);
    ~WindowSignIn();

    // Where refresh tokens are kept; memory for this run unless a keyring is given. The store
    // outlives this object.
    void useSecretStore(SecretStore& store);

    // Takes the request when it is one for OAuth2: signs in, then starts it with the token. False
    // for a request to start as it is (a password typed, no provider, an account the clean
    // itself refuses).
    bool takes(CleanRequest request);
    bool signingIn() const { return signingIn_; }
    // Ends a sign-in under way without a box: the Stop item, the window's close.
    void cancel();
    // The dialog of a browser sign-in, while one is under way or since the last.
    SignInDialog* signInDialog() const { return dialog_; }

private:
    void ended(CleanRequest request, const TokenOutcome& outcome);
    SignInDialog& dialog();
    void closeDialog();

    const CleanState& state_;
    CleanWindow& window_;
    QWidget* parent_;
    std::function<void(CleanRequest)> start_;
    MemorySecretStore memory_;
    SecretStore* store_ = &memory_;
    std::unique_ptr<TokenSource> source_;
    QString sourceFor_; // the user@host of source_
    bool signingIn_ = false;
    QPointer<SignInDialog> dialog_; // a child of the window: it may go with it first
};

} // namespace plsr
