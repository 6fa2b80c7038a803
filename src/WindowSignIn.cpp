#include "WindowSignIn.h"

#include "clean/AccountSplit.h"
#include "clean/BoxTexts.h"
#include "clean/ChooseServer.h"
#include "platform/core/IniFile.h"
#include "platform/gui/Application.h"
#include "platform/gui/ShellOpen.h"
#include "SignInDialog.h"
#include "settings/SettingsPlace.h"

namespace plsr {

WindowSignIn::WindowSignIn(const CleanState& state, CleanWindow& window, QWidget* parent,
                           std::function<void(CleanRequest)> start)
    : state_(state), window_(window), parent_(parent), start_(std::move(start)) {}

WindowSignIn::~WindowSignIn() {
    if (dialog_)
        dialog_->cancelled = nullptr;
    delete dialog_.data();
}

void WindowSignIn::useSecretStore(SecretStore& store) {
    source_.reset();
    store_ = &store;
}

bool WindowSignIn::takes(CleanRequest request) {
    const QString account = request.account.trimmed();
    if (account.isEmpty() || !request.credential().trimmed().isEmpty())
        return false;
    const Account split = splitAccount(account);
    if (split.error)
        return false;
    // The provider of the server the clean will reach: "alice@gmail.com" signs in at pop.gmail.com.
    const ServerChoice server = chooseServer(split, request.port, request.security);
    if (server.host.isEmpty())
        return false; // the clean itself says that there is no POP3 there
    const std::optional<OAuth2Provider> provider =
        providerFor(server.host, TIniFile(settings::settingsFilePath(state_.AppFolder)));
    if (!provider)
        return false;
    const QString key = server.login + u'@' + server.host;
    if (!source_ || sourceFor_ != key) {
        source_ = std::make_unique<TokenSource>(*provider, server.login, *store_);
        sourceFor_ = key;
        source_->openBrowser = [this](const QUrl& address) {
            dialog().signingIn(address, source_->browserDeadline);
            // The dialog says so and keeps the address: the sign-in can still be finished by hand.
            if (!shellTryOpen(QString::fromLatin1(address.toEncoded())))
                dialog().browserNotOpened();
            return true;
        };
        source_->signingIn = [this](bool) { window_.showStatus(QString::fromLatin1(SigningInWithBrowser)); };
    }
    signingIn_ = true;
    window_.setCleanEnabled(false);
    source_->fetch(
        [this, request](const TokenOutcome& outcome) { handled([&] { ended(request, outcome); }); });
    return true;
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

void WindowSignIn::ended(CleanRequest request, const TokenOutcome& outcome) {
    signingIn_ = false;
    closeDialog();
    switch (outcome.kind) {
    case TokenOutcome::Kind::Ready:
        source_->fillRequest(request);
        start_(std::move(request));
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
    if (!signingIn_)
        return;
    signingIn_ = false;
    closeDialog();
    if (source_)
        source_->cancel();
    window_.clearStatus();
    window_.setCleanEnabled(true);
}

} // namespace plsr
