#pragma once
// plsr-clean's side of the session's OAuth2 sign-in (SessionSignIn.h), before the clean:
// --token-command, or --oauth2 for the account's server (the browser when there is a display, else the device
// code when the host has a DeviceUrl, else the address alone). The sign-in address goes to standard error on
// a line of its own; no token is ever printed.

#include "clean/CleanRequest.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Interrupts.h"
#include "platform/core/SecretStore.h"
#include "session/SessionSignIn.h"

#include <memory>

namespace plsr::cli {

struct SignInEnd {
    enum class Kind {
        Ready,         // fillRequest() gives the request its token
        Usage,         // the account or the settings do not allow a sign-in: text says why
        NeedsClientId, // text is the box
        NotCompleted,  // text is the box
        Interrupted,
    };
    Kind kind = Kind::NotCompleted;
    QString text;
};

class CommandSignIn {
public:
    // iniPath: the settings file the clean reads (the sections [OAuth2 host] come from it);
    // protocol: the settings' Protocol, which --protocol goes over (the token is for one protocol).
    CommandSignIn(const CommandLine& options, const QString& iniPath, ProtocolChoice protocol,
                  Console& console);
    ~CommandSignIn();

    // Runs the event loop until the token is there, the sign-in has failed, or a signal came.
    SignInEnd run(Interrupts& interrupts);
    // The request's credential: the token, renewed once when the server refuses it.
    void fillRequest(CleanRequest& request);

private:
    const CommandLine& options_;
    ProtocolChoice protocol_;
    QString iniPath_;
    Console& console_;
    // The desktop's keyring when one answers (the refresh token lasts beyond this run), else memory.
    std::unique_ptr<SecretStore> store_;
    // The session's sign-in, as every front end's; the request it filled once signed in.
    SessionSignIn signIn_;
    CleanRequest signedIn_;
};

} // namespace plsr::cli
