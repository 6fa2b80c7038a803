/*
 * Signs an account in with OAuth2 for a command-line run and hands the result to the request of
 * the clean. The run checks the account, gets a secret store, hooks console output into the
 * sign-in object, and then waits in a local event loop until an outcome or an interrupt arrives. A
 * filled request is kept in signedIn_, and fillRequest() copies the credential parts from there,
 * so run() has to end with Ready first. The secret store is kept in store_, so a later run on the
 * same object does not ask for it again.
 */
#include "cli/CommandSignIn.h"

#include "clean/AccountSplit.h"
#include "clean/BoxTexts.h"
#include "clean/CleanRequest.h"
#include "clean/ProtocolRule.h"
#include "platform/keyring/SecretStoreChoice.h"

#include <QEventLoop>
#include <QProcess>

namespace plsr::cli {

namespace {

// A variable that is set but empty counts as no display, the same as one that is unset.
bool displayAvailable() {
    return !qEnvironmentVariable("DISPLAY").isEmpty() || !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

// The desktop's opener, for a run on a desktop without Qt's GUI module; whether it took the
// address is not known, and the address has been printed anyway. Its chatter must not reach
// standard output, which may be a script's JSON.
void openInBrowser(const QUrl& address) {
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({QString::fromLatin1(address.toEncoded())});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    // Started detached, the opener is not tied to the QProcess object, which goes out of scope
    // here while the browser may still be starting.
    opener.startDetached();
}

} // namespace

// A protocol given as an option wins over the one passed in, so options with no protocol leave the
// caller's value in force.
CommandSignIn::CommandSignIn(const CommandLine& options, const QString& iniPath, ProtocolChoice protocol,
                             Console& console)
    : options_(options), protocol_(options.protocol.value_or(protocol)), iniPath_(iniPath),
      console_(console) {}

CommandSignIn::~CommandSignIn() = default;

SignInEnd CommandSignIn::run(Interrupts& interrupts) {
    const QString account = options_.account.trimmed();
    if (account.isEmpty())
        return {SignInEnd::Kind::Usage, box::AccountOrPasswordMissing.toString()};
    const Account split = accountTarget(account, protocol_, SecurityMode::Auto).parts;
    if (split.error)
        return {SignInEnd::Kind::Usage, split.error->toString()};
    // A request made up for the sign-in alone. Its port and empty credential never reach the
    // clean, since fillRequest() takes only credential fields from the filled copy.
    CleanRequest request;
    request.account = account;
    request.protocol = protocol_;                  // the scope asked for follows the protocol
    request.credential = [] { return QString(); }; // signing in is the credential
    request.port = options_.port.value_or(110);
    signIn_.tokenCommand = options_.tokenCommand;
    if (!signIn_.accepts(request, iniPath_))
        return {SignInEnd::Kind::Usage,
                QStringLiteral("No OAuth2 sign-in is known for %1: add a section [OAuth2 %1] to plsr.ini.")
                    .arg(signIn_.refusedHost())};

    if (!store_) {
        // Asked only now: a clean with a password never talks to the keyring.
        QEventLoop asking;
        chooseSecretStore([&](std::unique_ptr<SecretStore> chosen) {
            store_ = std::move(chosen);
            asking.quit();
        });
        const QMetaObject::Connection stopAsking =
            QObject::connect(&interrupts, &Interrupts::interrupted, &asking, &QEventLoop::quit);
        if (!interrupts.pending())
            asking.exec();
        QObject::disconnect(stopAsking);
        if (!store_)
            return {SignInEnd::Kind::Interrupted, QString()};
        signIn_.useSecretStore(*store_);
    }
    const bool display = displayAvailable();
    signIn_.openBrowser = [this, display](const QUrl& address, std::chrono::milliseconds) {
        console_.message(QStringLiteral("Sign in with your browser at this address:"));
        console_.message(QString::fromLatin1(address.toEncoded()));
        if (display)
            openInBrowser(address);
        // The answer is true even with no display, because the printed address is enough for the
        // user to go on.
        return true;
    };
    if (!display)
        signIn_.showDeviceCode = [this](const QString& address, const QString& code) {
            console_.message(
                QStringLiteral("To sign in, open this address on any device and enter the code %1:")
                    .arg(code));
            console_.message(address);
        };
    signIn_.signingIn = [this](bool withBrowser) {
        if (options_.verbose && withBrowser)
            console_.message(QString::fromLatin1(SigningInWithBrowser));
    };

    // Stays empty until the callback runs, which is how the code below tells a finished sign-in
    // from an interrupted one.
    std::optional<TokenOutcome> outcome;
    QEventLoop loop;
    (void)signIn_.takes(request, iniPath_, [&](const TokenOutcome& o, CleanRequest filled) {
        outcome = o;
        signedIn_ = std::move(filled);
        loop.quit();
    });
    const QMetaObject::Connection stop = QObject::connect(&interrupts, &Interrupts::interrupted, &loop, [&] {
        signIn_.cancel();
        loop.quit();
    });
    // The callback may already have run inside takes(), and a quit() before exec() has no effect,
    // so entering the loop then would wait for an end that has passed. An interrupt from before
    // the connection was made is likewise seen only through pending().
    if (!outcome && !interrupts.pending())
        loop.exec();
    QObject::disconnect(stop);
    if (!outcome) {
        // Needed for an interrupt that was already pending: the loop was skipped and the slot
        // above, which also cancels, never ran.
        signIn_.cancel();
        return {SignInEnd::Kind::Interrupted, QString()};
    }
    switch (outcome->kind) {
    case TokenOutcome::Kind::Ready:
        return {SignInEnd::Kind::Ready, QString()};
    case TokenOutcome::Kind::NeedsClientId:
        // The window's box has a Help button; here the manual page's section is named.
        return {SignInEnd::Kind::NeedsClientId,
                box::SignInNeedsClientId.toString().replace(QStringLiteral("see Help"),
                                                            QStringLiteral("see OAUTH2 in plsr-clean(1)"))};
    case TokenOutcome::Kind::NotCompleted:
        break;
    }
    return {SignInEnd::Kind::NotCompleted,
            outcome->reason.isEmpty() ? box::SignInNotCompleted.toString()
                                      : box::SignInNotCompletedBecause.toString().arg(outcome->reason)};
}

// Account, port, folder and plan of the caller's request stay as they are. The credential function
// holds this object's pointer, so the object must outlive every call of it.
void CommandSignIn::fillRequest(CleanRequest& request) {
    request.credentialKind = signedIn_.credentialKind;
    request.renewCredential = signedIn_.renewCredential;
    // Whatever token is sent is also kept off the console, should a server echo it.
    request.credential = [this, token = signedIn_.credential] {
        // The token is fetched anew on each call and given to the console before it is returned,
        // so it is registered before the caller can send it. With no token function the result is
        // an empty string.
        const QString given = token ? token() : QString();
        console_.setSecret(given);
        return given;
    };
}

} // namespace plsr::cli
