#pragma once
// The real plsr-clean as a child process, without a terminal: standard input is /dev/null unless
// the test gives bytes, and the event loop keeps running while it waits, so that a scripted server
// in the test's own process can answer.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace plsr::test {

struct PlsrCleanRun {
    QProcess process;
    int status = -1;
    QByteArray out;
    QByteArray err;

    // home becomes HOME and XDG_CONFIG_HOME's parent, so that no settings of the user apply; no
    // session bus either, so that no keyring of the user's is asked, unless `session` gives a
    // test's own (PrivateKeyring::environment()).
    PlsrCleanRun(const QStringList& arguments, const QString& home,
                 const QProcessEnvironment& session = QProcessEnvironment()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (session.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       session.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(PLSR_CLEAN_BINARY), arguments);
    }
    ~PlsrCleanRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits for the exit, running the event loop; false when it does not come in time.
    bool finish(int timeoutMs = 60000) {
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return true;
    }
    QString describe() const {
        return QStringLiteral("status %1\n--- stdout\n%2--- stderr\n%3")
            .arg(status)
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

// Standard error without plsr-clean's error prefix on its lines ("plsr-clean: ", then the server's
// "host, port n: "), for a test of the texts themselves; tst_plsrclean_scripted checks the prefix.
inline QString withoutErrorPrefix(const QByteArray& err) {
    static const QRegularExpression prefix(QStringLiteral("^plsr-clean: (?:[^ ,]+, port [0-9]+: )?"),
                                           QRegularExpression::MultilineOption);
    return QString::fromUtf8(err).remove(prefix);
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

} // namespace plsr::test
