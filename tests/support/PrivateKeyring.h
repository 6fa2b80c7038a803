#pragma once
// A session bus of the test's own, with or without a Secret Service on it (gnome-keyring-daemon
// under a temporary HOME, its login keyring unlocked with Password), so that no test ever
// touches the keyring of the person running it.
//
//     PrivateKeyring keyring;
//     QVERIFY2(keyring.start(), qPrintable(keyring.errorString()));
//     keyring.useInThisProcess();   // before anything in the process connects to a session bus
//
// Qt and QtKeychain keep the first session bus a process connects to, so one program gets one
// bus: a test that needs another starts a child with environment(). Both daemons are children of
// the fixture and are stopped, and waited for, by stop() and the destructor.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace plsr::test {

class PrivateKeyring {
public:
    enum class Contents {
        SecretService, // gnome-keyring-daemon, unlocked
        BusOnly,       // a bus where no Secret Service answers (nor can one be started by activation)
    };

    inline static const QString Password = QStringLiteral("keyring-test-unlock");

    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Returns once the bus answers and, with a Secret Service, once that owns its name on the
    // bus. False with the reason in errorString(); nothing is left running then.
    bool start(Contents contents = Contents::SecretService);
    void stop();

    QString busAddress() const { return address_; }
    QString errorString() const { return error_; }
    // The system's environment with this bus as the session bus.
    QProcessEnvironment environment() const;
    // Makes this bus the session bus of the test process itself.
    void useInThisProcess() const;

private:
    bool fail(const QString& why);
    bool startBus();
    bool startKeyring();
    bool secretServiceAnswers() const;

    QTemporaryDir home_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> keyring_;
    QString address_;
    QString error_;
};

} // namespace plsr::test
