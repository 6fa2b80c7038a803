#include "WindowSignIn.h"

#include "clean/BoxTexts.h"
#include "platform/gui/Application.h"
#include "platform/gui/ShellOpen.h"
#include "settings/SettingsPlace.h"

namespace plsr {

WindowSignIn::WindowSignIn(const CleanState& state, CleanWindow& window, QWidget* parent,
                           std::function<void(CleanRequest)> start)
    : state_(state), window_(window), parent_(parent), start_(std::move(start)) {
    session_.openBrowser = [this](const QUrl& address, std::chrono::milliseconds deadline) {
        dialog().signingIn(address, deadline);
        // The dialog says so and keeps the address: the sign-in can still be finished by hand.
        if (!shellTryOpen(QString::fromLatin1(address.toEncoded())))
            dialog().browserNotOpened();
        return true;
    };
    session_.signingIn = [this](bool) { window_.showStatus(QString::fromLatin1(SigningInWithBrowser)); };
}

WindowSignIn::~WindowSignIn() {
    session_.cancel();
    if (dialog_)
        dialog_->cancelled = nullptr;
    delete dialog_.data();
}

void WindowSignIn::useSecretStore(SecretStore& store) {
    session_.useSecretStore(store);
}

bool WindowSignIn::takes(CleanRequest request) {
    return takes(std::move(request), start_);
}

bool WindowSignIn::takes(CleanRequest request, std::function<void(CleanRequest)> start) {
    const bool taken =
        session_.takes(request, settings::settingsFilePath(state_.AppFolder),
                       [this, start = std::move(start)](const TokenOutcome& outcome, CleanRequest filled) {
                           handled([&] { ended(std::move(filled), outcome, start); });
                       });
    if (taken)
        window_.setCleanEnabled(false);
    return taken;
}

SignInDialog& WindowSignIn::dialog() {
    if (!dialog_) {
        dialog_ = new SignInDialog(parent_);
        dialog_->cancelled = [this] { handled([&] { cancel(); }); };
    }
    return *dialog_;
}

void WindowSignIn::closeDialog() {
    if (dialog_ && dialog_->isVisible())
        dialog_->finish();
}

void WindowSignIn::ended(CleanRequest request, const TokenOutcome& outcome,
                         const std::function<void(CleanRequest)>& start) {
    closeDialog();
    switch (outcome.kind) {
    case TokenOutcome::Kind::Ready:
        start(std::move(request));
        return;
    case TokenOutcome::Kind::NeedsClientId:
        window_.clearStatus();
        window_.showError(box::SignInNeedsClientId.toString());
        break;
    case TokenOutcome::Kind::NotCompleted:
        window_.clearStatus();
        window_.showError(outcome.reason.isEmpty()
                              ? box::SignInNotCompleted.toString()
                              : box::SignInNotCompletedBecause.toString().arg(outcome.reason));
        break;
    }
    window_.setCleanEnabled(true);
}

void WindowSignIn::cancel() {
    if (!session_.underWay())
        return;
    session_.cancel();
    closeDialog();
    window_.clearStatus();
    window_.setCleanEnabled(true);
}

} // namespace plsr
