/*
 * Brings up a session bus of its own and, unless only the bus is wanted, a gnome-keyring-daemon on
 * it, with their files in a temporary folder. start() makes the folders, then the bus, whose
 * printed address lands in address_; the environment, the keyring and the readiness check all
 * build on that address, so the bus has to be up before them. A step that fails goes through
 * fail(), which keeps the reason and stops what already runs.
 */
#include "support/PrivateKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace plsr::test {

namespace {

const QString SecretServiceName = QStringLiteral("org.freedesktop.secrets");
// Applies to each wait separately, so starting both daemons can take several times as long.
constexpr int StartMs = 20000;

// No <servicedir> and no <standard_session_servicedirs/>: nothing is started by activation, so a
// bus without gnome-keyring-daemon really has no Secret Service.
const char* const BusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A test that crashes takes its daemons with it: the bus ends with the test, the keyring with
// the bus or the test.
void endWithTheTest(QProcess& process) {
    // Runs in the child before the program is executed, so it has to be installed before start().
    // Linux sends the signal when the thread that started the child ends, so start the daemons
    // from a thread that lives as long as they are needed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks with SIGTERM, and kills after five seconds without an exit. The pointer is empty
// afterwards, which makes a second call do nothing.
void endProcess(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace

PrivateKeyring::PrivateKeyring() : home_(QDir::tempPath() + QStringLiteral("/plsr-keyring-XXXXXX")) {}

// The body runs before the members are destroyed, so the daemons are stopped while home_ still
// exists.
PrivateKeyring::~PrivateKeyring() {
    stop();
}

// The caller has built its message, often from a daemon's output, before stop() destroys the
// process it came from.
bool PrivateKeyring::fail(const QString& why) {
    error_ = why;
    stop();
    return false;
}

bool PrivateKeyring::start(Contents contents) {
    if (!home_.isValid())
        return fail(QStringLiteral("no temporary folder: ") + home_.errorString());
    for (const char* sub : {"run", "data", "config", "cache"})
        if (!QDir(home_.path()).mkpath(QString::fromLatin1(sub)))
            return fail(QStringLiteral("cannot make the folders of the temporary HOME"));
    // This folder holds the bus socket and serves as XDG_RUNTIME_DIR, which is meant to be open to
    // its owner alone.
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!startBus())
        return false;
    // BusOnly ends here with a working bus that has no Secret Service on it.
    return contents == Contents::BusOnly || startKeyring();
}

bool PrivateKeyring::startBus() {
    const QString configPath = home_.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(BusConfig).arg(home_.filePath(QStringLiteral("run"))).toUtf8()) < 0)
        return fail(QStringLiteral("cannot write ") + configPath);
    // Writes out what is still buffered, so that the daemon started next reads the whole file.
    config.close();

    bus_ = std::make_unique<QProcess>();
    // Standard output has to carry the address alone; standard error is kept apart for the failure
    // message.
    bus_->setProcessChannelMode(QProcess::SeparateChannels);
    endWithTheTest(*bus_);
    // With --nofork the daemon stays this process's direct child, so terminate() and the death
    // signal reach it.
    bus_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_->waitForStarted(StartMs))
        return fail(QStringLiteral("dbus-daemon did not start: ") + bus_->errorString());
    const QDeadlineTimer deadline(StartMs);
    // Stops at a whole line, at the deadline or when the daemon exits. Without any output the
    // address stays empty and start() fails.
    while (!bus_->canReadLine() && !deadline.hasExpired())
        if (!bus_->waitForReadyRead(int(deadline.remainingTime())) && bus_->state() == QProcess::NotRunning)
            break;
    address_ = QString::fromUtf8(bus_->readLine()).trimmed();
    if (address_.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address: ") +
                    QString::fromLocal8Bit(bus_->readAllStandardError()));
    return true;
}

QProcessEnvironment PrivateKeyring::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

// Call this before the first use of QDBusConnection::sessionBus(), which keeps the connection it
// has once made.
void PrivateKeyring::useInThisProcess() const {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

bool PrivateKeyring::startKeyring() {
    // HOME and the XDG folders all point into the temporary folder, so the daemon's keyring files
    // are made there and not among the person's own.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    // Nothing may reach the person's own display or desktop for a prompt.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"})
        env.remove(QString::fromLatin1(name));

    keyring_ = std::make_unique<QProcess>();
    keyring_->setProcessEnvironment(env);
    keyring_->setProcessChannelMode(QProcess::MergedChannels);
    endWithTheTest(*keyring_);
    // In the foreground the daemon remains our child, and it is asked for the Secret Service
    // component alone.
    keyring_->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                     QStringLiteral("--components=secrets")});
    if (!keyring_->waitForStarted(StartMs))
        return fail(QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_->errorString());
    // --unlock reads the login keyring's password on its standard input, up to its end.
    // QProcess writes only from an event loop or a wait: without one the daemon would wait on.
    keyring_->write(Password.toUtf8());
    keyring_->closeWriteChannel();
    keyring_->waitForBytesWritten(StartMs);

    const QDeadlineTimer deadline(StartMs);
    // A started process is not yet a ready one, so this polls until the service's name is
    // registered on the bus. An early exit is checked before the deadline, so that it is reported
    // as such.
    while (!secretServiceAnswers()) {
        if (keyring_->state() == QProcess::NotRunning)
            return fail(QStringLiteral("gnome-keyring-daemon ended: ") +
                        QString::fromLocal8Bit(keyring_->readAll()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("no Secret Service on the private bus: ") +
                        QString::fromLocal8Bit(keyring_->readAll()));
        // Serves as the pause between two polls, and returns sooner if the daemon exits.
        keyring_->waitForFinished(50);
    }
    return true;
}

bool PrivateKeyring::secretServiceAnswers() const {
    // A connection of its own: the process's session bus is not touched.
    const QString name = QStringLiteral("plsr-private-keyring-check");
    bool answers = false;
    {
        // The inner scope destroys this handle before disconnectFromBus(), as a connection stays
        // open while a copy of it exists. isConnected() is tested first because interface() is
        // null without a connection.
        QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
        answers = bus.isConnected() && bus.interface()->isServiceRegistered(SecretServiceName).value();
    }
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

void PrivateKeyring::stop() {
    // The keyring is a client of the bus, so it goes first and can end with its connection intact.
    endProcess(keyring_);
    endProcess(bus_);
}

} // namespace plsr::test
