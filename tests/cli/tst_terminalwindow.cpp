// The engine speaking through plsr-clean's window, with the fake connection as the server: what
// the command can only say when the server is beyond this computer or the connection is secured,
// which a test on loopback without TLS cannot reach with the real binary.

#include "clean/CleanEngine.h"
#include "cli/CommandRequest.h"
#include "cli/Report.h"
#include "cli/TerminalWindow.h"
#include "support/FakeConnection.h"

#include <QTest>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace plsr;
using namespace plsr::cli;
using namespace plsr::test;

namespace {

// Two pipes for the console to write to, made before the console that is given their ends.
struct Pipes {
    // -1 marks an end that is not open; the destructor skips it.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    Pipes() {
        // The arrays decay to pointers, so pipe2 fills the members themselves. O_NONBLOCK is what
        // lets errLines() stop: the write end is still open when it reads, so a blocking read of
        // an emptied pipe would wait forever.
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
    // Reading empties the pipe, so a second call returns only what was written after the first.
    // The loop ends when read gives 0 or -1, the latter being the usual case once nothing is left.
    // Empty lines are dropped.
    QStringList errLines() const {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipes_.err[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    // Must stay above console: members are initialised in the order they are declared, and console
    // takes its descriptors from here.
    Pipes pipes_;

public:
    Console console{pipes_.out[1], pipes_.err[1]};
};

// Runs a whole command clean in memory: the constructor starts the engine and reports the
// connection, then the test plays the server through serverSays() and reads the result from
// report(). The engine is declared last and so destroyed first, before the window and connection
// it was given.
struct CommandRig {
    CommandLine options;
    CapturedConsole captured;
    FakeConnection connection;
    CleanState state;
    std::unique_ptr<TerminalWindow> window;
    std::unique_ptr<CleanEngine> engine;

    // adjust: the options as a test wants them, over --yes.
    explicit CommandRig(SecurityMode security, const std::function<void(CommandLine&)>& adjust = {}) {
        options.account = QStringLiteral("bob@mailhost");
        options.yes = true;
        // Runs before the window and the request are made, since both are built from the options.
        if (adjust)
            adjust(options);
        state.POPPort = 110;
        state.Security = security;
        // With pipelining off the engine sends one command and waits, so a test can list its
        // replies in order, one for each command.
        state.Pipelining = PipeliningMode::Off;
        window = std::make_unique<TerminalWindow>(options, captured.console, false);
        // Looks at the connection at the moment of the call, so it turns false as soon as the
        // connection closes. A window that asked only at the end would miss a TLS session that had
        // been up.
        window->connectionSecured = [this] { return connection.isConnected && connection.isSecured; };
        engine = std::make_unique<CleanEngine>(state, *window, connection);
        // The request is started first and the connection then reported by hand, as the fake one
        // raises no events of its own here. The last argument says there is no terminal to ask on.
        engine->start(commandRequest(options, state, QStringLiteral("secret"), false));
        connection.isConnected = true;
        engine->wsSockConnect();
    }
    // Appends to what is still unread rather than replacing it, then tells the engine there is
    // something to read.
    void serverSays(const QByteArray& bytes) {
        connection.incoming += bytes;
        engine->wsSockRead();
    }
    // While the clean has not ended, a default outcome stands in, so tests check window->outcome()
    // before they trust the report.
    Report report() const {
        Report r;
        r.outcome = window->outcome().value_or(CleanOutcome());
        r.secured = window->wasSecured();
        r.countText = window->countText();
        return r;
    }
};

} // namespace

// The first four tests play a server through CommandRig; the later ones call commandRequest,
// choosesAsRead or TerminalWindow directly, with no engine. A slot ending in _data supplies the
// rows for the slot it is named after.
class TestTerminalWindow : public QObject {
    Q_OBJECT
private slots:
    void plainTextRefusalNamesTheOption();
    void securedAlsoWhenThePasswordIsRefused();
    void aRefusedDeletionIsNotCalledDeleted();
    void countAndNoTerminalAreAsked_data();
    void countAndNoTerminalAreAsked();
    void optionsGoOverTheSettings();
    void filtersMakeAChosenClean_data();
    void filtersMakeAChosenClean();
    void choiceAsReadIsTheWholeListsChoice_data();
    void choiceAsReadIsTheWholeListsChoice();
};

void TestTerminalWindow::plainTextRefusalNamesTheOption() {
    CommandRig rig(SecurityMode::Auto);
    // Auto accepts plain text on loopback, so the peer has to be another computer for the refusal
    // to happen. It is set before the greeting, ahead of the engine's decision.
    rig.connection.peer = QStringLiteral("192.0.2.10");
    rig.serverSays("+OK ready\r\n");
    // The capability list, closed by the lone dot, has no STLS. The engine therefore stops after
    // CAPA, and neither the user name nor the password is sent.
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
    // In Tls mode the handshake starts on connecting, before any greeting. The fake does not
    // finish it by itself, so the test marks the connection secured and tells the engine.
    QVERIFY(rig.connection.tlsStarted);
    rig.connection.isSecured = true;
    rig.engine->wsSockSecured();
    // In order these are the greeting, a refusal of HELO, which the engine passes over, the answer
    // to USER and the refusal of PASS.
    for (const QByteArray reply : {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "-ERR [AUTH] no\r\n"})
        rig.serverSays(reply);
    QCOMPARE(rig.connection.commands(), (QStringList{"HELO bob", "USER bob", "PASS secret"}));
    QVERIFY(rig.window->outcome());
    QCOMPARE(rig.window->outcome()->end, CleanEnd::PasswordRefused);
    // The connection is closed by now, so connectionSecured would answer false; the report can say
    // secured only because the window kept what it saw earlier.
    QVERIFY(!rig.connection.isConnected);
    QVERIFY(rig.report().secured);
}

void TestTerminalWindow::aRefusedDeletionIsNotCalledDeleted() {
    CommandRig rig(SecurityMode::None);
    // After the login, STAT reports 3 messages of 300 bytes. The next three replies answer the
    // deletions, with the second one refused, and the last answers QUIT.
    for (const QByteArray reply : {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "+OK in\r\n", "+OK 3 300\r\n",
                                   "+OK\r\n", "-ERR locked\r\n", "+OK\r\n", "+OK bye\r\n"})
        rig.serverSays(reply);
    QVERIFY(rig.window->outcome());
    QCOMPARE(rig.window->outcome()->refused, 1);
    const QStringList lines = rig.captured.errLines();
    QVERIFY(!lines.isEmpty());
    // Progress counts the messages dealt with, refused or not, so it reaches 3 of 3 although only
    // two were marked. That is why no line may say "Deleted".
    QCOMPARE(lines.last(), QStringLiteral("Marking messages for deletion: 3 of 3"));
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(QLatin1String("Deleted")), qPrintable(line));
    QCOMPARE(endingText(rig.report()), QStringLiteral("1 of 3 message(s) could not be deleted !!"));
}

// Lets a test row carry a function that changes the options, so each row states only how it
// differs from the rig's own.
Q_DECLARE_METATYPE(std::function<void(CommandLine&)>)
Q_DECLARE_METATYPE(plsr::CleanEnd)

void TestTerminalWindow::countAndNoTerminalAreAsked_data() {
    // Standard input is no terminal here, so a question asked would read its end and say No:
    // each ending below comes from the request alone.
    QTest::addColumn<std::function<void(CommandLine&)>>("adjust");
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<CleanEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    const auto count = [](CommandLine& o) {
        o.yes = false;
        o.countOnly = true;
    };
    // The leading zero has to survive into the text: the count is shown as the server wrote it,
    // not as a number printed again.
    QTest::newRow("--count") << std::function<void(CommandLine&)>(count) << QByteArray("+OK 02 300\r\n")
                             << CleanEnd::Counted << 0 << "02 message(s) detected, total 300 byte(s)";
    QTest::newRow("--count, empty") << std::function<void(CommandLine&)>(count) << QByteArray("+OK 0 0\r\n")
                                    << CleanEnd::Counted << 0 << "0 message(s) detected, total 0 byte(s)";
    // The rig has already set yes, and this row leaves it so: counting must win over a
    // confirmation, and nothing is deleted.
    QTest::newRow("--count --yes") << std::function<void(CommandLine&)>([](CommandLine& o) {
        o.countOnly = true;
    }) << QByteArray("+OK 2 300\r\n")
                                   << CleanEnd::Counted << 0 << "2 message(s) detected, total 300 byte(s)";
    // With neither --yes nor a terminal the clean ends by itself after STAT, with a status that
    // scripts can tell from the 0 of a count.
    QTest::newRow("no terminal, no --yes")
        << std::function<void(CommandLine&)>([](CommandLine& o) { o.yes = false; })
        << QByteArray("+OK 2 300\r\n") << CleanEnd::NoGoAhead << 6
        << "Not confirmed: there is no terminal to ask on and --yes was not given. The connection was "
           "closed without QUIT; nothing was deleted.";
}

void TestTerminalWindow::countAndNoTerminalAreAsked() {
    QFETCH(std::function<void(CommandLine&)>, adjust);
    QFETCH(QByteArray, stat);
    QFETCH(CleanEnd, end);
    QFETCH(int, status);
    QFETCH(QString, text);
    CommandRig rig(SecurityMode::None, adjust);
    // These replies bring the engine through the login to STAT, whose answer differs by row and is
    // sent separately.
    for (const QByteArray reply : {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "+OK in\r\n"})
        rig.serverSays(reply);
    rig.serverSays(stat);
    QVERIFY(rig.window->outcome());
    QCOMPARE(rig.window->outcome()->end, end);
    // STAT is the last command in every row: no DELE is sent and no QUIT either, the connection
    // simply being closed.
    QCOMPARE(rig.connection.commands(), (QStringList{"HELO bob", "USER bob", "PASS secret", "STAT"}));
    QVERIFY(!rig.connection.isConnected);
    const Report report = rig.report();
    QCOMPARE(int(exitStatusFor(report)), status);
    QCOMPARE(endingText(report), text);
}

void TestTerminalWindow::optionsGoOverTheSettings() {
    CleanState settings;
    settings.POPPort = 2110;
    settings.Security = SecurityMode::StartTls;
    settings.CAFile = QStringLiteral("settings.pem");
    settings.Pipelining = PipeliningMode::Off;
    CommandLine options;
    // The blanks around the account are deliberate: commandRequest must hand it on as typed.
    options.account = QStringLiteral(" bob@mailhost ");
    const CleanRequest asIs = commandRequest(options, settings, QStringLiteral("pw"), true);
    QCOMPARE(asIs.account, options.account);
    // The credential is a function to call, not a stored string, so the test calls it to see the
    // password.
    QCOMPARE(asIs.credential(), QStringLiteral("pw"));
    QCOMPARE(asIs.port, 2110);
    QCOMPARE(asIs.security, SecurityMode::StartTls);
    QCOMPARE(asIs.caFile, QStringLiteral("settings.pem"));
    QCOMPARE(asIs.pipelining, PipeliningMode::Off);
    QCOMPARE(asIs.plan, CleanPlan::DeleteAll);
    QCOMPARE(asIs.confirmation, Confirmation::AskWindow); // a terminal to ask on

    options.port = 995;
    options.security = SecurityMode::Tls;
    options.caFile = QStringLiteral("option.pem");
    // Auto has to replace the Off from the settings, so an option that was given counts even when
    // it names the automatic mode.
    options.pipelining = PipeliningMode::Auto;
    options.yes = true;
    // The same options again, but now without a terminal: --yes alone is enough for the request to
    // count as confirmed.
    const CleanRequest over = commandRequest(options, settings, QStringLiteral("pw"), false);
    QCOMPARE(over.port, 995);
    QCOMPARE(over.security, SecurityMode::Tls);
    QCOMPARE(over.caFile, QStringLiteral("option.pem"));
    QCOMPARE(over.pipelining, PipeliningMode::Auto);
    QCOMPARE(over.confirmation, Confirmation::AlreadyConfirmed);
}

Q_DECLARE_METATYPE(plsr::CleanPlan)

void TestTerminalWindow::filtersMakeAChosenClean_data() {
    QTest::addColumn<std::function<void(CommandLine&)>>("adjust");
    QTest::addColumn<QString>("settingsLog"); // the settings' DeletionLog
    QTest::addColumn<CleanPlan>("plan");
    // headersNeeded means the filter cannot be judged without the headers, as with sender, subject
    // or age. readHeaders is the weaker wish to have them, for instance to print or log them, so
    // it can be true while headersNeeded is false.
    QTest::addColumn<bool>("headersNeeded");
    QTest::addColumn<bool>("readHeaders");
    using Adjust = std::function<void(CommandLine&)>;
    const QString none;
    const QString log = QStringLiteral("/var/log/deleted.log");
    const auto larger = [](CommandLine& o) { o.filter.largerThan = 10; };
    // readHeaders is compared only for a Select plan, so its value in this row and the next is not
    // checked.
    QTest::newRow("no filter") << Adjust([](CommandLine&) {}) << none << CleanPlan::DeleteAll << false
                               << true;
    QTest::newRow("--count alone") << Adjust([](CommandLine& o) { o.countOnly = true; }) << none
                                   << CleanPlan::CountOnly << false << true;
    // Sizes come from LIST: a server without TOP can still serve these. A list prints the
    // headers all the same, where they can be read.
    QTest::newRow("--list alone") << Adjust([](CommandLine& o) { o.list = true; }) << none
                                  << CleanPlan::Select << false << true;
    // By size alone, nothing of the headers is shown or kept: none is read.
    QTest::newRow("--larger-than") << Adjust(larger) << none << CleanPlan::Select << false << false;
    QTest::newRow("--larger-than --count") << Adjust([&](CommandLine& o) {
        larger(o);
        o.countOnly = true;
    }) << log << CleanPlan::Select << false << false;
    QTest::newRow("--larger-than --log") << Adjust([&](CommandLine& o) {
        larger(o);
        o.logFile = QStringLiteral("deleted.log");
    }) << none << CleanPlan::Select << false
                                         << true;
    QTest::newRow("--larger-than, DeletionLog")
        << Adjust(larger) << log << CleanPlan::Select << false << true;
    // Zero days is still a filter that was given: it must lead to Select and not be taken for no
    // filter, which would delete everything. The zero in the --keep-newest row is there for the
    // same reason.
    QTest::newRow("--older-than") << Adjust([](CommandLine& o) { o.filter.olderThanDays = 0; }) << none
                                  << CleanPlan::Select << true << true;
    QTest::newRow("--keep-newest") << Adjust([](CommandLine& o) { o.filter.keepNewest = 0; }) << none
                                   << CleanPlan::Select << true << true;
    QTest::newRow("--count --from") << Adjust([](CommandLine& o) {
        o.countOnly = true;
        o.filter.fromContains = QStringLiteral("shop");
    }) << none << CleanPlan::Select << true
                                    << true;
    QTest::newRow("--list --subject") << Adjust([](CommandLine& o) {
        o.list = true;
        o.filter.subjectContains = QStringLiteral("sale");
    }) << none << CleanPlan::Select << true
                                      << true;
}

// The window asks once it has seen the selection, or lists it, or counts it; the engine is told
// not to stop for want of a terminal before the list is read, whatever --yes says.
void TestTerminalWindow::filtersMakeAChosenClean() {
    QFETCH(std::function<void(CommandLine&)>, adjust);
    QFETCH(QString, settingsLog);
    QFETCH(CleanPlan, plan);
    QFETCH(bool, headersNeeded);
    QFETCH(bool, readHeaders);
    CommandLine options;
    options.account = QStringLiteral("bob@mailhost");
    adjust(options);
    CleanState settings;
    settings.DeletionLog = settingsLog;
    const CleanRequest request = commandRequest(options, settings, QStringLiteral("pw"), false);
    QCOMPARE(request.plan, plan);
    QCOMPARE(request.headersNeeded, headersNeeded);
    if (plan == CleanPlan::Select) {
        QCOMPARE(request.readHeaders, readHeaders);
        QCOMPARE(request.confirmation, Confirmation::AlreadyConfirmed);
    }
}

void TestTerminalWindow::choiceAsReadIsTheWholeListsChoice_data() {
    QTest::addColumn<std::function<void(CommandLine&)>>("adjust");
    QTest::addColumn<bool>("asRead"); // choosesAsRead()
    using Adjust = std::function<void(CommandLine&)>;
    QTest::newRow("--larger-than") << Adjust([](CommandLine& o) { o.filter.largerThan = 150; }) << true;
    QTest::newRow("--from") << Adjust([](CommandLine& o) { o.filter.fromContains = QStringLiteral("SHOP"); })
                            << true;
    // Row n is dated 10 * n days back. Of the rows more than 30 days old, 4, 7 and 8 carry "sale"
    // in the subject, 6 and 9 say "Minutes", and 5 has no header read. Row 3 lies right at the
    // limit, but its subject rules it out.
    QTest::newRow("--older-than --subject") << Adjust([](CommandLine& o) {
        o.filter.olderThanDays = 30;
        o.filter.subjectContains = QStringLiteral("sale");
    }) << true;
    // Covers an empty choice, where both ways must agree on whether a set is returned at all and
    // still have a selection to report.
    QTest::newRow("none chosen") << Adjust([](CommandLine& o) { o.filter.largerThan = 100000; }) << true;
    // The newest are judged on the whole list; a list prints, a log records the rows.
    QTest::newRow("--keep-newest") << Adjust([](CommandLine& o) { o.filter.keepNewest = 2; }) << false;
    QTest::newRow("--list --from") << Adjust([](CommandLine& o) {
        o.list = true;
        o.filter.fromContains = QStringLiteral("shop");
    }) << false;
}

// Chosen as the rows come, in the parts the engine tells them, plsr-clean deletes, counts and
// weighs what it would have chosen from the whole list at once.
void TestTerminalWindow::choiceAsReadIsTheWholeListsChoice() {
    QFETCH(std::function<void(CommandLine&)>, adjust);
    QFETCH(bool, asRead);
    CommandLine options;
    options.account = QStringLiteral("bob@mailhost");
    options.yes = true;
    adjust(options);
    QCOMPARE(choosesAsRead(options, false), asRead);
    // With the second argument true, no set of options may choose as the rows come.
    QVERIFY(!choosesAsRead(options, true));
    // For these options only the answer of choosesAsRead matters; the comparison below does not
    // apply to them.
    if (!asRead)
        return;

    const QDateTime now = QDateTime::currentDateTime();
    MessageList list;
    for (qint32 no = 1; no <= 9; ++no) {
        MessageSummary m;
        m.number = no;
        m.uidl = QStringLiteral("id%1").arg(no);
        // The sizes are 40, 80, 120, then -1 where 160 would stand, then 200 up to 360. A limit of
        // 150 thus falls between the known sizes of rows 3 and 5.
        m.size = no == 4 ? -1 : no * 40; // one size unknown
        // Row 5 keeps an empty sender and subject and no date, so both ways have to treat an
        // unread header alike.
        m.headerRead = no != 5;
        if (m.headerRead) {
            m.from = no % 2 ? QStringLiteral("news@shop.example") : QStringLiteral("ann@example");
            m.subject = no % 3 ? QStringLiteral("Big sale") : QStringLiteral("Minutes");
            m.date = now.addDays(-10 * no);
        }
        list.push_back(m);
    }
    CapturedConsole wholeConsole;
    TerminalWindow whole(options, wholeConsole.console, false);
    // The result from the whole list is the yardstick. No expected numbers are written down, so
    // this test proves agreement between the two ways, not that the filter itself is right.
    const std::optional<MessageSet> expected = whole.chooseMessages(list);

    CapturedConsole readConsole;
    TerminalWindow read(options, readConsole.console, false);
    // Set before the first rows arrive, so that none goes by without being judged.
    read.chooseAsRead = true;
    // Parts as a listing that keeps no rows tells them, and one told from further on.
    read.messagesRead(MessageList(list.begin(), list.begin() + 4), 0);
    read.messagesRead(MessageList(list.begin() + 4, list.begin() + 5), 0);
    // The second argument is the index of the first new row within the part. This part starts at
    // message 3, so index 3 is message 6; messages 3 to 5 were told before and must not be judged
    // again, or the count and bytes would include them twice.
    read.messagesRead(MessageList(list.begin() + 2, list.end()), 3);
    // The list handed over is empty, so the choice can only come from what was gathered in
    // messagesRead.
    const std::optional<MessageSet> got = read.chooseMessages(MessageList());

    QCOMPARE(got.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(got->numbers(), expected->numbers());
    // Both selections must exist before they are dereferenced below, even in the row where nothing
    // is chosen.
    QVERIFY(whole.selection() && read.selection());
    QCOMPARE(read.selection()->count, whole.selection()->count);
    QCOMPARE(read.selection()->bytes, whole.selection()->bytes);
    QCOMPARE(read.selection()->choice, whole.selection()->choice);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTerminalWindow)
#include "tst_terminalwindow.moc"
