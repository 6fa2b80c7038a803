// Pelsaran: empties a POP3 mailbox on the server.

#include "Launch.h"
#include "clean/CleanState.h"
#include "platform/core/ProcessHardening.h"
#include "platform/gui/Application.h"
#include "platform/keyring/DeferredSecretStore.h"
#include "uUtama.h"

#include <optional>

namespace {

// The values of a clean, shared by the dialogue, the start of a clean, the failure handler and
// the settings, for as long as the program runs.
plsr::CleanState cleanState;

} // namespace

int main(int argc, char* argv[]) {
    plsr::makeProcessNonDumpable();
    // --help, --version and the lack of a graphical session are answered before Qt needs a screen.
    if (const std::optional<int> status = plsr::launch::answerBeforeWindow(argc, argv))
        return *status;
    std::optional<plsr::launch::SessionFailureGuard> noSession(std::in_place);
    plsr::TApplication application(argc, argv);
    noSession.reset();
    application.Initialize();
    application.setTitle(QStringLiteral("Pelsaran"));
    // A fixed path, as it always was; the program's own help pages stand in for the file.
    application.setHelpFile(QStringLiteral("C:\\Norvaxe\\Software\\Pelsaran\\PLSR.hlp"));
    application.CreateForm(plsr::MainForm, cleanState);
    // The keyring is asked only once a secret is needed (a remembered password, a sign-in): it may
    // prompt, and take a while. The window is usable meanwhile.
    const std::shared_ptr<plsr::DeferredSecretStore> keyring = plsr::DeferredSecretStore::forThisDesktop();
    keyring->chosen = [keyring = std::weak_ptr<plsr::DeferredSecretStore>(keyring)] {
        if (const auto store = keyring.lock(); store && plsr::MainForm)
            plsr::handled([&] { plsr::MainForm->setSecretStore(store); }); // the item follows what it said
    };
    plsr::MainForm->setSecretStore(keyring);
    return application.Run();
}
