// The engine speaking through plsr-clean's window, with the fake connection as the server: what
// the command can only say when the server is beyond this computer or the connection is secured,
// which a test on loopback without TLS cannot reach with the real binary.

#include "clean/CleanEngine.h"
#include "cli/Report.h"
#include "cli/TerminalWindow.h"
#include "support/FakeConnection.h"

#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace plsr;
using namespace plsr::cli;
using namespace plsr::test;

namespace {

// Two pipes for the console to write to, made before the console that is given their ends.
struct Pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    Pipes() {
        for (int* fds : {out, err})
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
                fds[0] = fds[1] = -1;
    }
    ~Pipes() {
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
    }
};

// What the console wrote, read back from the pipes it writes to.
class CapturedConsole {
public:
    QStringList errLines() const {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipes_.err[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    Pipes pipes_;

public:
    Console console{pipes_.out[1], pipes_.err[1]};
};

struct CommandRig {
    CommandLine options;
    CapturedConsole captured;
    FakeConnection connection;
    CleanState state;
    std::unique_ptr<TerminalWindow> window;
    std::unique_ptr<CleanEngine> engine;

    explicit CommandRig(SecurityMode security) {
        options.account = QStringLiteral("bob@mailhost");
        options.yes = true;
        state.POPPort = 110;
        state.Security = security;
        state.Pipelining = PipeliningMode::Off;
        window = std::make_unique<TerminalWindow>(options, QStringLiteral("secret"), captured.console, false,
                                                  false);
        window->connectionSecured = [this] { return connection.isConnected && connection.isSecured; };
        engine = std::make_unique<CleanEngine>(state, *window, connection);
        engine->btnCleanClick();
        connection.isConnected = true;
        engine->wsSockConnect();
    }
    void serverSays(const QByteArray& bytes) {
        connection.incoming += bytes;
        engine->wsSockRead();
    }
    Report report() const {
        Report r;
        r.outcome = window->outcome().value_or(CleanOutcome());
        r.secured = window->wasSecured();
        return r;
    }
};

} // namespace

class TestTerminalWindow : public QObject {
    Q_OBJECT
private slots:
    void plainTextRefusalNamesTheOption();
    void securedAlsoWhenThePasswordIsRefused();
    void aRefusedDeletionIsNotCalledDeleted();
};

void TestTerminalWindow::plainTextRefusalNamesTheOption() {
    CommandRig rig(SecurityMode::Auto);
    rig.connection.peer = QStringLiteral("192.0.2.10");
    rig.serverSays("+OK ready\r\n");
    rig.serverSays("+OK\r\nUSER\r\n.\r\n");
    QCOMPARE(rig.connection.commands(), QStringList{"CAPA"});
    QVERIFY(rig.window->outcome());
    const Report report = rig.report();
    QCOMPARE(endingText(report), QStringLiteral("The server does not offer a secure connection !!\n"
                                                "--security none allows a plain-text login."));
    QCOMPARE(exitStatusFor(report), ExitConnection);
}

void TestTerminalWindow::securedAlsoWhenThePasswordIsRefused() {
    // The refusal closes the connection before the clean ends: TLS was up all the same.
    CommandRig rig(SecurityMode::Tls);
    QVERIFY(rig.connection.tlsStarted);
    rig.connection.isSecured = true;
    rig.engine->wsSockSecured();
    for (const QByteArray reply : {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "-ERR [AUTH] no\r\n"})
        rig.serverSays(reply);
    QCOMPARE(rig.connection.commands(), (QStringList{"HELO bob", "USER bob", "PASS secret"}));
    QVERIFY(rig.window->outcome());
    QCOMPARE(rig.window->outcome()->end, CleanEnd::PasswordRefused);
    QVERIFY(!rig.connection.isConnected);
    QVERIFY(rig.report().secured);
}

void TestTerminalWindow::aRefusedDeletionIsNotCalledDeleted() {
    CommandRig rig(SecurityMode::None);
    for (const QByteArray reply : {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "+OK in\r\n", "+OK 3 300\r\n",
                                   "+OK\r\n", "-ERR locked\r\n", "+OK\r\n", "+OK bye\r\n"})
        rig.serverSays(reply);
    QVERIFY(rig.window->outcome());
    QCOMPARE(rig.window->outcome()->refused, 1);
    const QStringList lines = rig.captured.errLines();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), QStringLiteral("3 of 3 DELE command(s) answered (100%)"));
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(QLatin1String("Deleted")), qPrintable(line));
    QCOMPARE(endingText(rig.report()), QStringLiteral("1 of 3 message(s) could not be deleted !!"));
}

QTEST_GUILESS_MAIN(TestTerminalWindow)
#include "tst_terminalwindow.moc"
