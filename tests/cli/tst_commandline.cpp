// The command line: what it accepts, what it refuses with exit status 2 before anything else
// happens, and the help text that lists every option and every exit status.

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace plsr;
using namespace plsr::cli;

// The parser is called directly and its ParsedCommandLine inspected: `request` says which way the
// line went, `error` holds the text of a refusal and `options` the values. Nothing is started, so
// a refusal is checked here by its text, not by an exit status of a process.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void accepted();
    void filters();
    void helpAndVersionWinOverTheRest();
    void helpAndManualListTheSameExitStatuses();
};

namespace {

// The program name goes in front, as in argv, so that the tests list only what a user types after
// it.
ParsedCommandLine parse(const QStringList& words) {
    return parseCommandLine(QStringList{QStringLiteral("plsr-clean")} + words);
}

} // namespace

// `errorHolds` is a fragment, usually the option's name or the reason, so the wording around it
// may change without breaking a row.
void TestCommandLine::refused_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("errorHolds");
    // A well-formed account, added to the rows below so that a missing account cannot be the
    // reason for their refusal.
    const QString acc = QStringLiteral("bob@mailhost");
    QTest::newRow("no account") << QStringList{"--yes"} << "No account";
    QTest::newRow("two accounts") << QStringList{acc, "ann@mailhost"} << "One account";
    // "secret" and the account would also count as two accounts, so this row fixes which error
    // comes first: the unknown option.
    QTest::newRow("unknown option") << QStringList{"--password", "secret", acc} << "Unknown option";
    QTest::newRow("value missing") << QStringList{acc, "--password-file"} << "Missing value";
    QTest::newRow("port not a number") << QStringList{"--port", "pop3", acc} << "--port";
    // 0 and 65536 lie just outside the range of TCP ports, 1 to 65535.
    QTest::newRow("port 0") << QStringList{"--port", "0", acc} << "--port";
    QTest::newRow("port 65536") << QStringList{"--port", "65536", acc} << "--port";
    QTest::newRow("port negative") << QStringList{"--port=-110", acc} << "--port";
    // QString::toInt() alone would accept both "+110" and " 110", so these two rows demand a
    // stricter check than a plain conversion.
    QTest::newRow("port with sign") << QStringList{"--port", "+110", acc} << "--port";
    QTest::newRow("port with space") << QStringList{"--port", " 110", acc} << "--port";
    // A repeated option is refused rather than letting the first or the last value win.
    QTest::newRow("port twice") << QStringList{"--port", "110", "--port", "995", acc} << "more than once";
    QTest::newRow("security word") << QStringList{"--security", "ssl", acc} << "--security";
    QTest::newRow("two password sources")
        << QStringList{"--password-file", "f", "--password-command", "pass show bob", acc} << "exclude";
    QTest::newRow("password file twice")
        << QStringList{"--password-file", "f", "--password-file", "g", acc} << "more than once";
    // "--password-file=" does carry a value, an empty one, so it gets another error than the
    // option with nothing after it in "value missing".
    QTest::newRow("empty password file name") << QStringList{"--password-file=", acc} << "file name";
    QTest::newRow("blank password command") << QStringList{"--password-command", "  ", acc} << "command";
    QTest::newRow("empty config name") << QStringList{"--config=", acc} << "file name";
    QTest::newRow("empty CA file name") << QStringList{"--ca-file=", acc} << "file name";
    QTest::newRow("verbose and quiet") << QStringList{"-v", "-q", acc} << "exclude";
    QTest::newRow("batch negative") << QStringList{"--batch=-1", acc} << "--batch";
    QTest::newRow("batch not a number") << QStringList{"--batch", "ten", acc} << "--batch";
    QTest::newRow("batch twice") << QStringList{"--batch", "3", "--batch", "4", acc} << "more than once";
    // Both options write the one `pipelining` field, so a line with both contradicts itself.
    QTest::newRow("pipelining both ways") << QStringList{"--pipelining", "--no-pipelining", acc} << "exclude";
    QTest::newRow("oauth2 with a password") << QStringList{"--oauth2", "--password-file", "f", acc} << "no password";
    // --oauth2 is not given here: --token-command by itself is enough to rule out a password
    // source.
    QTest::newRow("token command with a password")
        << QStringList{"--token-command", "t", "--password-command", "p", acc} << "no password";
    QTest::newRow("blank token command") << QStringList{"--token-command", " ", acc} << "command";
    QTest::newRow("token command twice")
        << QStringList{"--token-command", "a", "--token-command", "b", acc} << "more than once";
    // The filters: a slip must not widen the selection.
    QTest::newRow("days negative") << QStringList{"--older-than=-1", acc} << "--older-than";
    // The value is a bare count of days, so a unit is refused instead of being cut off to leave
    // 30.
    QTest::newRow("days not a number") << QStringList{"--older-than", "30d", acc} << "--older-than";
    QTest::newRow("days twice") << QStringList{"--older-than", "3", "--older-than", "30", acc} << "more than once";
    // A size takes a one-letter suffix, as "2m" in filters() shows; "MB" and, in the next row, a
    // fraction are refused rather than rounded or shortened.
    QTest::newRow("size suffix") << QStringList{"--larger-than", "5MB", acc} << "--larger-than";
    QTest::newRow("size fraction") << QStringList{"--larger-than", "1.5M", acc} << "--larger-than";
    QTest::newRow("keep-newest negative") << QStringList{"--keep-newest=-5", acc} << "--keep-newest";
    // Every text contains the empty one, so an empty filter would select all senders instead of
    // none.
    QTest::newRow("empty from") << QStringList{"--from=", acc} << "--from needs a text";
    QTest::newRow("empty subject") << QStringList{"--subject", "", acc} << "--subject needs a text";
    QTest::newRow("from twice") << QStringList{"--from", "a", "--from", "b", acc} << "more than once";
    QTest::newRow("list and count") << QStringList{"--list", "--count", acc} << "exclude";
    QTest::newRow("empty log name") << QStringList{"--log=", acc} << "file name";
    QTest::newRow("protocol word") << QStringList{"--protocol", "imaps", acc} << "--protocol";
    QTest::newRow("protocol twice") << QStringList{"--protocol", "imap", "--protocol", "pop3", acc}
                                    << "more than once";
    // Over POP3 the inbox would be cleaned in place of the folder named.
    QTest::newRow("folder over POP3") << QStringList{"--folder", "Spam", acc} << "--folder needs IMAP";
    // "auto" does not settle on IMAP, so it is not enough for a folder; the protocol has to be
    // named by the option or by the account's scheme.
    QTest::newRow("folder with protocol auto") << QStringList{"--protocol", "auto", "--folder", "Spam", acc}
                                               << "--folder needs IMAP";
    // IMAP is given here so that the empty name is the only thing left to refuse.
    QTest::newRow("empty folder") << QStringList{"--protocol", "imap", "--folder=", acc} << "--folder needs a name";
}

void TestCommandLine::refused() {
    QFETCH(QStringList, words);
    QFETCH(QString, errorHolds);
    const ParsedCommandLine parsed = parse(words);
    QCOMPARE(parsed.request, ParsedCommandLine::Request::Error);
    // The whole error is printed on failure, so that a row refused for the wrong reason shows
    // which one it was.
    QVERIFY2(parsed.error.contains(errorHolds), qPrintable(parsed.error));
}

void TestCommandLine::accepted() {
    // Everything at once, in a mixed order, with short options compacted.
    const ParsedCommandLine parsed =
        parse({"-yv", "--port=995", "--security", "STARTTLS", "--ca-file", "ca.pem", "--no-pipelining",
               "--config", "other.ini", "--password-command", "pass show 'mail/bob'", "--json", "--download",
               "--batch", "500",
               " bob@example.com@pop.example.com:995 "});
    QCOMPARE(parsed.request, ParsedCommandLine::Request::Clean);
    const CommandLine& o = parsed.options;
    // The account goes to the engine untouched: it trims and validates as the window does.
    QCOMPARE(o.account, QStringLiteral(" bob@example.com@pop.example.com:995 "));
    // "-yv" has to come apart into yes and verbose. The two negated flags were not given and must
    // stay false.
    QVERIFY(o.yes && o.verbose && o.json && !o.quiet && !o.countOnly);
    QCOMPARE(o.port, std::optional<qint32>(995));
    // The word was typed in capitals: its case does not matter.
    QCOMPARE(o.security, std::optional<SecurityMode>(SecurityMode::StartTls));
    QCOMPARE(o.caFile, std::optional<QString>(QStringLiteral("ca.pem")));
    // --no-pipelining is stored as an explicit Off, not as an empty optional, which would mean
    // that the option was not given.
    QCOMPARE(o.pipelining, std::optional<PipeliningMode>(PipeliningMode::Off));
    QVERIFY(o.download);
    QCOMPARE(o.batchSize, std::optional<qint32>(500));
    QCOMPARE(o.configFile, QStringLiteral("other.ini"));
    // The inner quotes come through unchanged: the parser keeps the command as one string and does
    // not split it into words.
    QCOMPARE(o.passwordCommand, QStringLiteral("pass show 'mail/bob'"));

    // Unset options leave the settings file in charge; "--" lets an account start with "-".
    const ParsedCommandLine plain = parse({"--count", "--", "-bob@mailhost"});
    QCOMPARE(plain.request, ParsedCommandLine::Request::Clean);
    QCOMPARE(plain.options.account, QStringLiteral("-bob@mailhost"));
    QVERIFY(plain.options.countOnly);
    QVERIFY(!plain.options.port && !plain.options.security && !plain.options.caFile &&
            !plain.options.pipelining && !plain.options.download && !plain.options.batchSize);
    QVERIFY(!plain.options.oauth2 && plain.options.tokenCommand.isEmpty());

    // The protocol's name is taken in capitals too, and a folder name may hold a blank.
    const ParsedCommandLine imap = parse({"--protocol", "IMAP", "--folder", "Old mail", "bob@mailhost"});
    QCOMPARE(imap.request, ParsedCommandLine::Request::Clean);
    QCOMPARE(imap.options.protocol, std::optional<ProtocolChoice>(ProtocolChoice::Imap));
    QCOMPARE(imap.options.folder, QStringLiteral("Old mail"));
    const ParsedCommandLine scheme = parse({"--folder", "Spam", "imaps://bob@mailhost"});
    QCOMPARE(scheme.request, ParsedCommandLine::Request::Clean);
    // `plain` is the --count line from above, which names no protocol, so the optional must be
    // empty rather than hold a default.
    QVERIFY(!plain.options.protocol);

    const ParsedCommandLine token = parse({"--oauth2", "--token-command", "get-token 'bob'", "bob@mailhost"});
    QCOMPARE(token.request, ParsedCommandLine::Request::Clean);
    QVERIFY(token.options.oauth2);
    QCOMPARE(token.options.tokenCommand, QStringLiteral("get-token 'bob'"));
}

void TestCommandLine::filters() {
    const ParsedCommandLine parsed = parse({"--older-than", "30", "--larger-than", "2m", "--from", "Shop",
                                            "--subject", " Sale ", "--keep-newest", "0", "--log", "d.log",
                                            "bob@mailhost"});
    QCOMPARE(parsed.request, ParsedCommandLine::Request::Clean);
    const CommandLine& o = parsed.options;
    QCOMPARE(o.filter.olderThanDays, std::optional<qint32>(30));
    // The suffix works in lower case and counts in powers of two: "2m" is 2 * 1024 * 1024 =
    // 2097152 bytes.
    QCOMPARE(o.filter.largerThan, std::optional<qint64>(2 * 1024 * 1024));
    QCOMPARE(o.filter.fromContains, QStringLiteral("Shop"));
    QCOMPARE(o.filter.subjectContains, QStringLiteral(" Sale ")); // as typed: the blanks may matter
    // A 0 that was typed stays a set value, distinct from the empty optional of an option left
    // out.
    QCOMPARE(o.filter.keepNewest, std::optional<qint32>(0));
    QCOMPARE(o.logFile, std::optional<QString>(QStringLiteral("d.log")));
    // The filters alone make selects() true; --list was not given.
    QVERIFY(o.selects() && !o.list);

    // --list alone selects every message; no option at all is the whole mailbox's clean.
    const ParsedCommandLine list = parse({"--list", "bob@mailhost"});
    QVERIFY(list.options.list && list.options.filter.empty() && list.options.selects());
    QVERIFY(!parse({"bob@mailhost"}).options.selects());
}

void TestCommandLine::helpAndVersionWinOverTheRest() {
    // This line would be refused twice over, for port 0 and for the lack of an account, yet the
    // help request is what comes back.
    QCOMPARE(parse({"--help", "--port", "0"}).request, ParsedCommandLine::Request::Help);
    QCOMPARE(parse({"-h"}).request, ParsedCommandLine::Request::Help);
    // Two accounts are an error by themselves, as refused_data() has it, but --version is answered
    // first.
    QCOMPARE(parse({"--version", "a", "b"}).request, ParsedCommandLine::Request::Version);
}

// Three places have to agree on the exit statuses: the text of exitStatusHelp(), the manual page
// and the ExitStatus enumerators. Whoever adds a status must change all three and the list in this
// test.
void TestCommandLine::helpAndManualListTheSameExitStatuses() {
    const QString help = helpText();
    QVERIFY(help.startsWith(QLatin1String("Usage: plsr-clean [options] user@host[:port]\n")));
    for (const char* option : {"--help", "--version", "--password-file", "--password-command", "--yes",
                               "--count", "--port", "--security", "--ca-file", "--pipelining",
                               "--no-pipelining", "--rounds", "--no-rounds", "--download", "--batch", "--config", "--verbose", "--quiet", "--json",
                               "--oauth2", "--token-command", "--list", "--older-than", "--larger-than",
                               "--from", "--subject", "--keep-newest", "--log"})
        QVERIFY2(help.contains(QLatin1String(option)), option);

    // The manual's template is read from the source tree, whose path is compiled in, so the test
    // needs that tree to be present when it runs.
    QFile manual(QStringLiteral(PLSR_SOURCE_DIR "/res/plsr-clean.1.in"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString man = QString::fromUtf8(manual.readAll());
    // Every status of the help text has its entry in the manual, with the same words.
    static const QRegularExpression row(QStringLiteral("^  (\\d+) +(.+)$"),
                                        QRegularExpression::MultilineOption);
    QStringList statuses;
    // A row is two blanks, the number, more blanks and the words; the number lands in capture 1
    // and the words in capture 2. Lines of another shape are passed over, and the comparison of
    // the whole list below notices if a status is lost that way.
    for (auto it = row.globalMatch(exitStatusHelp()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        statuses << m.captured(1);
        // The entry looked for is three lines: ".TP", then ".B 75" for status 75, then the words.
        // The match is exact, so breaking the words over two lines in the manual would fail the
        // test.
        const QString entry = QStringLiteral(".TP\n.B ") + m.captured(1) + u'\n' + m.captured(2);
        QVERIFY2(man.contains(entry), qPrintable(entry));
    }
    // This fixes the order as well as the set, and it also catches the case where no row matched
    // and the loop checked nothing.
    QCOMPARE(statuses, QStringList({"0", "1", "2", "3", "4", "5", "6", "75", "130"}));
    // The other direction: each enumerator's number must be among those the help text explains, so
    // changing a value in the enum alone is noticed.
    for (const ExitStatus status : {ExitDone, ExitSomeRefused, ExitUsage, ExitPasswordRefused, ExitConnection,
                                    ExitNotConfirmed, ExitDeclined, ExitTryLater, ExitInterrupted})
        QVERIFY(statuses.contains(QString::number(status)));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
