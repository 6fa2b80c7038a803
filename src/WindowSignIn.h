#pragma once
// The window's side of the session's OAuth2 sign-in (SessionSignIn.h): for an account whose
// server has a provider (built in, or a section of plsr.ini), an empty password field means
// "sign in with OAuth2" instead of a missing password. The browser is opened through the
// desktop, the status line says "Signing in with the browser" and a small dialog shows the
// address, the time left and Cancel (SignInDialog.h); once a token is there the clean starts
// with it. A typed password still logs in with USER/PASS.

#include "SignInDialog.h"
#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/CleanWindow.h"
#include "session/SessionSignIn.h"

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
    // The same, with another way to start once signed in (the Select window's).
    bool takes(CleanRequest request, std::function<void(CleanRequest)> start);
    bool signingIn() const { return session_.underWay(); }
    // Ends a sign-in under way without a box: the Stop item, the window's close.
    void cancel();
    // The dialog of a browser sign-in, while one is under way or since the last.
    SignInDialog* signInDialog() const { return dialog_; }

private:
    void ended(CleanRequest request, const TokenOutcome& outcome,
               const std::function<void(CleanRequest)>& start);
    SignInDialog& dialog();
    void closeDialog();

    const CleanState& state_;
    CleanWindow& window_;
    QWidget* parent_;
    std::function<void(CleanRequest)> start_;
    SessionSignIn session_;
    QPointer<SignInDialog> dialog_; // a child of the window: it may go with it first
};

} // namespace plsr
