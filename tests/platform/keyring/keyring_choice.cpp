// Not a test: for tst_secretstorechoice, which needs one bus per process. Prints which store
// chooseSecretStore gives in the environment it is started in ("persistent", or the reason there
// is none), then whether the keyring itself took the secret given as the argument.

#include "platform/keyring/KeyringSecretStore.h"
#include "platform/keyring/SecretStoreChoice.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString secret = app.arguments().value(1);
    QTextStream out(stdout);
    plsr::KeyringSecretStore keyring;
    bool answeredInCall = true;
    plsr::chooseSecretStore([&](std::unique_ptr<plsr::SecretStore> store) {
        if (answeredInCall)
            out << "answered inside the call\n";
        out << (store->persistent() ? QStringLiteral("persistent") : store->whyNotPersistent()) << '\n';
        keyring.write(QStringLiteral("someone@pop.example.com"), secret, [&out](bool kept) {
            out << (kept ? "kept" : "refused") << '\n';
            QCoreApplication::exit(0);
        });
    });
    answeredInCall = false;
    return QCoreApplication::exec();
}
