// The token command: the first line of what it prints, and every way it can fail named without
// its output.
#include "oauth2/TokenCommand.h"

#include <QTest>
#include <optional>

using namespace plsr;

namespace {

// Nothing returned means the command never reported back within 20 seconds; a command that failed
// gives a result with ok unset. The runner lives until the wait is over, as it dies with this
// function.
std::optional<TokenCommandResult> run(const QString& command) {
    TokenCommand runner;
    std::optional<TokenCommandResult> result;
    runner.run(command, [&result](const TokenCommandResult& r) { result = r; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 20000))
        return std::nullopt;
    return result;
}

} // namespace

class TestTokenCommand : public QObject {
    Q_OBJECT

private slots:
    void firstLine_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("token");
        QTest::newRow("one line") << "printf 'ya29.tok\\n'"
                                  << "ya29.tok";
        // The carriage return goes with the line end, and the second line is ignored.
        QTest::newRow("more lines") << "printf 'first.tok\\r\\nsecond\\n'"
                                    << "first.tok";
        QTest::newRow("no line end") << "printf last.tok"
                                     << "last.tok";
        // The quotes must group words as a shell would: sh receives "spaced tok" as one argument
        // and sees it as $0. Split at the space, it would print only "spaced".
        QTest::newRow("quoted words") << R"(sh -c 'echo "$0"' 'spaced tok')"
                                      << "spaced tok";
        // Exactly the limit is still a token.
        QTest::newRow("4 KiB") << "sh -c 'head -c 4096 /dev/zero | tr \"\\0\" x'" << QString(4096, 'x');
    }
    void firstLine() {
        QFETCH(QString, command);
        const std::optional<TokenCommandResult> result = run(command);
        QVERIFY(result);
        QVERIFY2(result->ok, qPrintable(result->error));
        QTEST(result->token, "token");
    }

    // Several commands print secret.tok before they fail, so that failures() can check that the
    // message does not repeat it.
    void failures_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("exit status") << "sh -c 'echo secret.tok; exit 3'"
                                     << "failed with exit status 3";
        // The shell kills itself, so it ends by a signal and has no exit status to report.
        QTest::newRow("crash") << "sh -c 'echo secret.tok; kill -9 $$'"
                               << "crashed";
        QTest::newRow("nothing printed") << "true"
                                         << "printed no token";
        // The command succeeds and prints a line end, but an empty first line is no token.
        QTest::newRow("blank line") << "echo"
                                    << "printed no token";
        // One byte past the 4096 that firstLine() accepts.
        QTest::newRow("past 4 KiB") << "sh -c 'head -c 4097 /dev/zero | tr \"\\0\" x'"
                                    << "more than 4 KiB";
        // Never ends by itself, so the limit has to act while output is still arriving, not after
        // the exit.
        QTest::newRow("endless") << "yes secret.tok"
                                 << "more than 4 KiB";
        QTest::newRow("not there") << "/nonexistent/token-helper"
                                   << "could not be started";
        // Fails while the command is split into words, before there is a program to start.
        QTest::newRow("open quote") << "get-token 'mail"
                                    << "unterminated quote";
        QTest::newRow("empty") << "   "
                               << "is empty";
    }
    void failures() {
        QFETCH(QString, command);
        QFETCH(QString, error);
        const std::optional<TokenCommandResult> result = run(command);
        QVERIFY(result);
        QVERIFY(!result->ok);
        QVERIFY2(result->error.contains(error), qPrintable(result->error));
        // Output read before the failure must not be handed on as a token: the first row prints
        // one and then exits with 3.
        QVERIFY(result->token.isEmpty());
        QVERIFY(!result->error.contains("secret.tok"));
    }
};

QTEST_GUILESS_MAIN(TestTokenCommand)
#include "tst_tokencommand.moc"
