/*
 * Turns the program's arguments into a CommandLine with a request, or into the text of the first
 * mistake found, and builds the help. Parser declares the options once for both uses.
 * parseCommandLine settles help and version first, then repeated options, and then parts two ways:
 * named accounts go to namedAccountsLine, while a typed account is read and checked in its own
 * body. Values are checked as text only and no file is opened, so whether a file exists is for the
 * code that reads it. What was not given stays unset, which lets the settings apply later.
 */
#include "cli/CommandLine.h"

#include "cli/ExitStatus.h"
#include "settings/CleanSettings.h"

#include <QCommandLineParser>
#include <algorithm>

namespace plsr::cli {
namespace {

// The options are members so that each lookup goes by the object and not by a string: a misspelt
// one does not compile. An object is built for each parse or help text and shares nothing with
// another.
struct Parser {
    QCommandLineParser parser;
    // The long name stands last where there are two, since the error texts take an option's name
    // with names().constLast().
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version and exit.")};
    // The third argument names the value and so makes the option take one; an option without it is
    // a plain flag.
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Read the password from the first line of <file>."),
                                    QStringLiteral("file")};
    QCommandLineOption passwordCommand{
        QStringLiteral("password-command"),
        QStringLiteral("Run <command> (no shell; words split as a shell would) and take the first line it "
                       "prints as the password."),
        QStringLiteral("command")};
    QCommandLineOption oauth2{
        QStringLiteral("oauth2"),
        QStringLiteral("Sign in with OAuth2 for the account's host instead of a password: the browser, or a "
                       "device code\nwhen there is no display and the host has a DeviceUrl.")};
    QCommandLineOption tokenCommand{
        QStringLiteral("token-command"),
        QStringLiteral("Run <command> (no shell; words split as a shell would) and take the first line it "
                       "prints as the\nOAuth2 access token."),
        QStringLiteral("command")};
    QCommandLineOption yes{
        {QStringLiteral("y"), QStringLiteral("yes")},
        QStringLiteral("Answer yes to \"Are you sure to empty ... mailbox ?\" (with a filter: "
                       "\"Are you sure to delete ... message(s) from ... mailbox ?\").")};
    QCommandLineOption count{
        QStringLiteral("count"),
        QStringLiteral("Log in, print the number of messages and their size (with a filter: of those it "
                       "selects), delete nothing.")};
    QCommandLineOption list{
        QStringLiteral("list"),
        QStringLiteral("Print the messages the filter selects (every one without a filter): "
                       "number, date, size, from and subject, one a line (a JSON array with "
                       "--json); delete nothing.")};
    QCommandLineOption olderThan{
        QStringLiteral("older-than"),
        QStringLiteral("Select the messages dated more than <days> times 24 hours ago; "
                       "one without a readable Date is never selected by age."),
        QStringLiteral("days")};
    QCommandLineOption largerThan{
        QStringLiteral("larger-than"),
        QStringLiteral("Select the messages larger than <size> octets; a K, M or G after the "
                       "number counts in KiB, MiB or GiB: 100K, 5M, 1G."),
        QStringLiteral("size")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("Select the messages whose From holds <text>, in any case."),
                            QStringLiteral("text")};
    QCommandLineOption subject{QStringLiteral("subject"),
                               QStringLiteral("Select the messages whose Subject holds <text>, in any case."),
                               QStringLiteral("text")};
    QCommandLineOption keepNewest{
        QStringLiteral("keep-newest"),
        QStringLiteral("Never select the <n> newest messages of the mailbox by Date, nor one without a "
                       "readable Date. Several filters narrow the selection."),
        QStringLiteral("n")};
    QCommandLineOption log{
        QStringLiteral("log"),
        QStringLiteral("Append a line for each deleted message to <file> once the server has "
                       "confirmed the deletion (settings' DeletionLog)."),
        QStringLiteral("file")};
    QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral("POP3 port (1-65535) in place of the settings' Port; a port in the "
                       "account wins over both."),
        QStringLiteral("port")};
    QCommandLineOption security{
        QStringLiteral("security"),
        QStringLiteral("auto, tls, starttls or none, in place of the settings' Security."),
        QStringLiteral("mode")};
    QCommandLineOption protocol{
        QStringLiteral("protocol"),
        QStringLiteral("auto, pop3 or imap, in place of the settings' Protocol; imap:// or imaps:// in "
                       "front of the account wins over both."),
        QStringLiteral("protocol")};
    QCommandLineOption folder{QStringLiteral("folder"),
                              QStringLiteral("IMAP: the folder to clean in place of INBOX."),
                              QStringLiteral("name")};
    QCommandLineOption caFile{QStringLiteral("ca-file"),
                              QStringLiteral("PEM file of further trusted certificates (settings' CAFile)."),
                              QStringLiteral("file")};
    // Two flags give three states: on, off, and neither, which leaves the choice to the settings.
    // Giving both is refused in parseCommandLine.
    QCommandLineOption pipelining{QStringLiteral("pipelining"),
                                  QStringLiteral("Send several DELE at once when the server offers it.")};
    QCommandLineOption noPipelining{QStringLiteral("no-pipelining"),
                                    QStringLiteral("Send one DELE at a time.")};
    QCommandLineOption rounds{
        QStringLiteral("rounds"),
        QStringLiteral("After QUIT, log in again to check that the mailbox is empty, and "
                       "delete what is left in further rounds (settings' Rounds).")};
    QCommandLineOption noRounds{QStringLiteral("no-rounds"),
                                QStringLiteral("One session: the server's answer to QUIT is the end.")};
    QCommandLineOption download{
        QStringLiteral("download"),
        QStringLiteral("Fetch each message with RETR, and drop it, before its DELE (settings' Download).")};
    QCommandLineOption batch{QStringLiteral("batch"),
                             QStringLiteral("At most <n> DELE a session, then QUIT and the next session; 0: "
                                            "no limit (settings' BatchSize)."),
                             QStringLiteral("n")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Read the settings from <file> instead of the window's plsr.ini "
                                             "(never written)."),
                              QStringLiteral("file")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QStringLiteral("Print every status text, one a line, on standard error.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Print no progress and no other news: only errors and the "
                                            "answer asked for (--count, --list, --json).")};
    QCommandLineOption showServer{
        QStringLiteral("show-server"),
        QStringLiteral(
            "Print the host, port, security, login and sign-in a clean of the account would use, "
            "and where\nthey come from (table, SRV or typed), without connecting; delete nothing.")};
    QCommandLineOption json{
        QStringLiteral("json"),
        QStringLiteral("Print one JSON object with the outcome on standard output at the end.")};
    // May be repeated, unlike the other options with a value: values() collects each name given.
    QCommandLineOption account{
        QStringLiteral("account"),
        QStringLiteral("Clean the named account [account <name>] of plsr.ini, by its rules; more names may "
                       "follow,\nas further --account or as arguments; \"all\" names every account."),
        QStringLiteral("name")};
    QCommandLineOption all{QStringLiteral("all"), QStringLiteral("Clean every named account of plsr.ini.")};
    QCommandLineOption jobs{
        QStringLiteral("jobs"),
        QStringLiteral("Named accounts: clean up to <n> at once (1 by default), never two sessions to one "
                       "mailbox,\nat most two at once to one host."),
        QStringLiteral("n")};
    // What a run of named accounts starts for each of them.
    QCommandLineOption namedRun{QStringLiteral("named-run"), QString(), QStringLiteral("name")};

    Parser() {
        // Still parsed like any other option; it is only kept out of the help, being meant for the
        // children that Runs starts.
        namedRun.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.setApplicationDescription(QStringLiteral(
            "Empties a POP3 mailbox: logs in, asks before deleting, deletes every message and "
            "ends with QUIT,\nwhich is when the server removes them. With a filter it deletes only the "
            "messages the\nfilter selects."));
        // Letters after a single dash are separate short options: -yq is -y and -q, while -yes is
        // refused, since it is read as -y, -e and -s.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        // An option declared above has to be in this list too: one left out would be refused as
        // unknown.
        parser.addOptions(
            {help,     version,  passwordFile, passwordCommand, oauth2,     tokenCommand, yes,
             count,    list,     olderThan,    largerThan,      from,       subject,      keepNewest,
             log,      port,     security,     caFile,          pipelining, noPipelining, rounds,
             noRounds, download, batch,        config,          verbose,    quiet,        json,
             account,  all,      jobs,         namedRun,        showServer, protocol,     folder});
        // This is for the help text alone; the parser does not enforce it, and parseCommandLine
        // counts the arguments itself.
        parser.addPositionalArgument(QStringLiteral("account"),
                                     QStringLiteral("The POP3 account, as the window takes it: user@host, "
                                                    "user@host:port, user@[IPv6 address]:port; imap:// or "
                                                    "imaps:// in front cleans it over IMAP."),
                                     QStringLiteral("user@host[:port]"));
    }
};

// Starts from a fresh result, so the options read before the mistake do not travel with the error.
ParsedCommandLine failure(const QString& why) {
    ParsedCommandLine result;
    result.error = why;
    return result;
}

// A whole number from 0 on, written as digits only.
std::optional<qint32> countIn(const QString& text) {
    // toInt() would let spaces around the number and a leading plus through, so " 5" and "+5" are
    // refused separately. A number beyond the range of int, such as 3000000000, fails in toInt()
    // itself.
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 0 || text.trimmed() != text || text.startsWith(u'+'))
        return std::nullopt;
    return n;
}

// The account, its credential, rules and connection come from the account's section: an option
// for one of them would be ambiguous (and a password option would apply to every account).
ParsedCommandLine namedAccountsLine(Parser& p, ParsedCommandLine& result) {
    // Refused by presence alone, before any value is looked at: --all --port 995 fails naming
    // --port, even if the section has the same port.
    for (const QCommandLineOption* fromSection :
         {&p.passwordFile, &p.passwordCommand, &p.oauth2,     &p.tokenCommand,
          &p.list,         &p.olderThan,       &p.largerThan, &p.from,
          &p.subject,      &p.keepNewest,      &p.log,        &p.port,
          &p.security,     &p.caFile,          &p.pipelining, &p.noPipelining,
          &p.rounds,       &p.noRounds,        &p.download,   &p.batch})
        if (p.parser.isSet(*fromSection))
            return failure(
                QStringLiteral(
                    "--%1 belongs in the account's section of plsr.ini, not beside --account or --all.")
                    .arg(fromSection->names().constLast()));
    // --account is not in this list, since repeating it is how further names are given.
    for (const QCommandLineOption* once : {&p.config, &p.jobs, &p.namedRun})
        if (p.parser.values(*once).size() > 1)
            return failure(QStringLiteral("--%1 given more than once.").arg(once->names().constLast()));
    CommandLine& o = result.options;
    o.configFile = p.parser.value(p.config);
    // An empty name would later count as no --config at all, and the window's own file would be
    // read in its place.
    if (p.parser.isSet(p.config) && o.configFile.isEmpty())
        return failure(QStringLiteral("--config needs a file name."));
    // These flags concern the run and what it prints, not one account, so they are allowed here.
    // Runs passes --yes, --count and --verbose on to each child.
    o.yes = p.parser.isSet(p.yes);
    o.countOnly = p.parser.isSet(p.count);
    o.verbose = p.parser.isSet(p.verbose);
    o.quiet = p.parser.isSet(p.quiet);
    o.json = p.parser.isSet(p.json);
    if (o.verbose && o.quiet)
        return failure(QStringLiteral("--verbose and --quiet exclude each other."));
    if (p.parser.isSet(p.jobs)) {
        // countIn() accepts 0, which has to be refused here: with no job allowed, nextToStart
        // would never let an account start.
        const std::optional<qint32> jobs = countIn(p.parser.value(p.jobs));
        if (!jobs || *jobs < 1)
            return failure(
                QStringLiteral("--jobs takes a number from 1 on, not \"%1\".").arg(p.parser.value(p.jobs)));
        o.jobs = *jobs;
    }
    result.request = ParsedCommandLine::Request::Clean;
    // This is the child's side. It returns before the names are gathered, so accountNames stays
    // empty and the account is known by namedRun alone.
    if (p.parser.isSet(p.namedRun)) {
        o.namedRun = p.parser.value(p.namedRun);
        return result;
    }
    // The values of --account come first, then the bare arguments, however they were typed: "home
    // --account work" gives work, home. That order decides who starts first and whose failure
    // gives the exit status.
    QStringList names = p.parser.values(p.account) + p.parser.positionalArguments();
    // The word counts in any case, and as a bare argument just as after --account.
    const auto isAll = [](const QString& name) { return name.compare(u"all", Qt::CaseInsensitive) == 0; };
    o.allAccounts = p.parser.isSet(p.all) || std::any_of(names.cbegin(), names.cend(), isAll);
    if (o.allAccounts) {
        // "all" beside another name is refused, as it is unclear which was meant. With --all alone
        // the list is empty, and all_of holds for an empty list.
        if (!std::all_of(names.cbegin(), names.cend(), isAll))
            return failure(QStringLiteral("--all names every account: no other name goes with it."));
        return result;
    }
    // A null QString equals an empty one, so this finds a name given as "".
    if (names.contains(QString()))
        return failure(QStringLiteral("--account needs a name."));
    // The first of equal names keeps its place: a, b, a becomes a, b, and the account is not run
    // twice.
    names.removeDuplicates();
    o.accountNames = names;
    return result;
}

} // namespace

// The first argument is the program's name, which the parser skips. parse() neither prints nor
// exits on a mistake, so the text can be handed back to the caller.
ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments))
        return failure(p.parser.errorText());
    ParsedCommandLine result;
    // Comes before every check on the account, so --help works with nothing else given. An unknown
    // option has already failed above.
    if (p.parser.isSet(p.help)) {
        result.request = ParsedCommandLine::Request::Help;
        return result;
    }
    if (p.parser.isSet(p.version)) {
        result.request = ParsedCommandLine::Request::Version;
        return result;
    }
    // Given twice, an option is ambiguous; the parser would quietly keep the last one.
    for (const QCommandLineOption* valued :
         {&p.passwordFile, &p.passwordCommand, &p.tokenCommand, &p.port, &p.security, &p.protocol, &p.folder,
          &p.caFile, &p.batch, &p.config, &p.olderThan, &p.largerThan, &p.from, &p.subject, &p.keepNewest,
          &p.log})
        if (p.parser.values(*valued).size() > 1)
            return failure(QStringLiteral("--%1 given more than once.").arg(valued->names().constLast()));

    // Any of the three switches to named accounts, and from there bare arguments are names of
    // sections, not addresses.
    if (p.parser.isSet(p.account) || p.parser.isSet(p.all) || p.parser.isSet(p.namedRun))
        return namedAccountsLine(p, result);

    const QStringList positional = p.parser.positionalArguments();
    if (positional.isEmpty())
        return failure(QStringLiteral("No account given: plsr-clean [options] user@host[:port]"));
    // Further names are allowed beside --account only; here a second argument is more likely a
    // slip, such as a space in the address or an option's value left without its option.
    if (positional.size() > 1)
        return failure(QStringLiteral("One account only, got %1.").arg(positional.size()));

    CommandLine& o = result.options;
    o.account = positional.constFirst();
    // value() gives an empty string both for an option not given and for one given empty. The
    // checks below therefore ask isSet() as well, to tell the two apart.
    o.passwordFile = p.parser.value(p.passwordFile);
    o.passwordCommand = p.parser.value(p.passwordCommand);
    o.oauth2 = p.parser.isSet(p.oauth2);
    o.tokenCommand = p.parser.value(p.tokenCommand);
    o.configFile = p.parser.value(p.config);
    o.yes = p.parser.isSet(p.yes);
    o.countOnly = p.parser.isSet(p.count);
    o.verbose = p.parser.isSet(p.verbose);
    o.quiet = p.parser.isSet(p.quiet);
    o.json = p.parser.isSet(p.json);
    o.download = p.parser.isSet(p.download);
    o.showServer = p.parser.isSet(p.showServer);

    if (p.parser.isSet(p.passwordFile) && o.passwordFile.isEmpty())
        return failure(QStringLiteral("--password-file needs a file name."));
    // A command of spaces alone has no word to run, hence the trim before the test.
    if (p.parser.isSet(p.passwordCommand) && o.passwordCommand.trimmed().isEmpty())
        return failure(QStringLiteral("--password-command needs a command."));
    if (p.parser.isSet(p.passwordFile) && p.parser.isSet(p.passwordCommand))
        return failure(QStringLiteral("--password-file and --password-command exclude each other."));
    if (p.parser.isSet(p.tokenCommand) && o.tokenCommand.trimmed().isEmpty())
        return failure(QStringLiteral("--token-command needs a command."));
    // runClean looks at the token sign-in first and would never read the password given beside it,
    // so the pair is refused rather than half obeyed.
    if ((o.oauth2 || p.parser.isSet(p.tokenCommand)) &&
        (p.parser.isSet(p.passwordFile) || p.parser.isSet(p.passwordCommand)))
        return failure(QStringLiteral("--oauth2 and --token-command take no password."));
    // Without this an empty name would silently lead to the window's own settings file.
    if (p.parser.isSet(p.config) && o.configFile.isEmpty())
        return failure(QStringLiteral("--config needs a file name."));
    if (o.verbose && o.quiet)
        return failure(QStringLiteral("--verbose and --quiet exclude each other."));
    if (p.parser.isSet(p.pipelining) && p.parser.isSet(p.noPipelining))
        return failure(QStringLiteral("--pipelining and --no-pipelining exclude each other."));

    if (p.parser.isSet(p.rounds) && p.parser.isSet(p.noRounds))
        return failure(QStringLiteral("--rounds and --no-rounds exclude each other."));

    // Refused are 0, 65536, "+110" and " 110" with its space. Without the option o.port stays
    // unset, and the port of the account or of the settings applies.
    if (p.parser.isSet(p.port)) {
        bool ok = false;
        const QString text = p.parser.value(p.port);
        const int port = text.toInt(&ok, 10);
        if (!ok || port < 1 || port > 65535 || text.trimmed() != text || text.startsWith(u'+'))
            return failure(QStringLiteral("--port takes a number from 1 to 65535, not \"%1\".").arg(text));
        o.port = port;
    }
    // 0 is a value of its own here: it lifts the limit the settings may have, while leaving the
    // option out keeps that limit.
    if (p.parser.isSet(p.batch)) {
        o.batchSize = countIn(p.parser.value(p.batch));
        if (!o.batchSize)
            return failure(
                QStringLiteral("--batch takes a number from 0 on, not \"%1\".").arg(p.parser.value(p.batch)));
    }
    // A reference into result.options: what is set on filter below is returned with it.
    MessageFilter& filter = o.filter;
    o.list = p.parser.isSet(p.list);
    // Each decides what standard output holds, the list alone or the number alone, so they cannot
    // share it.
    if (o.list && o.countOnly)
        return failure(QStringLiteral("--list and --count exclude each other."));
    // As an optional, 0 days is a filter that was given and differs from no filter by age.
    if (p.parser.isSet(p.olderThan)) {
        filter.olderThanDays = countIn(p.parser.value(p.olderThan));
        if (!filter.olderThanDays)
            return failure(QStringLiteral("--older-than takes a number of days from 0 on, not \"%1\".")
                               .arg(p.parser.value(p.olderThan)));
    }
    // parseSize() reads the number with its K, M or G; a text it cannot read leaves the filter
    // unset, which is the mistake reported here.
    if (p.parser.isSet(p.largerThan)) {
        filter.largerThan = parseSize(p.parser.value(p.largerThan));
        if (!filter.largerThan)
            return failure(
                QStringLiteral("--larger-than takes a size such as 500000, 100K, 5M or 1G, not \"%1\".")
                    .arg(p.parser.value(p.largerThan)));
    }
    // 0 is accepted and still counts as given, so headerOptions() will name it.
    if (p.parser.isSet(p.keepNewest)) {
        filter.keepNewest = countIn(p.parser.value(p.keepNewest));
        if (!filter.keepNewest)
            return failure(QStringLiteral("--keep-newest takes a number from 0 on, not \"%1\".")
                               .arg(p.parser.value(p.keepNewest)));
    }
    // An empty text would select every message: a typing slip must not empty the mailbox.
    filter.fromContains = p.parser.value(p.from);
    // Without --from the text is empty too, and that stands for no filter on the sender; only the
    // option given without a text is a mistake.
    if (p.parser.isSet(p.from) && filter.fromContains.isEmpty())
        return failure(QStringLiteral("--from needs a text."));
    filter.subjectContains = p.parser.value(p.subject);
    if (p.parser.isSet(p.subject) && filter.subjectContains.isEmpty())
        return failure(QStringLiteral("--subject needs a text."));
    // Set only when given, since runClean falls back on the settings' DeletionLog otherwise. An
    // empty name would win over that setting and switch the log off, so it is refused.
    if (p.parser.isSet(p.log)) {
        o.logFile = p.parser.value(p.log);
        if (o.logFile->isEmpty())
            return failure(QStringLiteral("--log needs a file name."));
    }
    // An unknown word is refused instead of falling back on the settings: the connection might
    // otherwise be less protected than the user asked for.
    if (p.parser.isSet(p.security)) {
        o.security = securityModeNamed(p.parser.value(p.security));
        if (!o.security)
            return failure(QStringLiteral("--security takes auto, tls, starttls or none, not \"%1\".")
                               .arg(p.parser.value(p.security)));
    }
    // Has to be read before --folder below, whose check looks at o.protocol.
    if (p.parser.isSet(p.protocol)) {
        o.protocol = parseProtocolChoice(p.parser.value(p.protocol));
        if (!o.protocol)
            return failure(QStringLiteral("--protocol takes auto, pop3 or imap, not \"%1\".")
                               .arg(p.parser.value(p.protocol)));
    }
    if (p.parser.isSet(p.folder)) {
        o.folder = p.parser.value(p.folder);
        if (o.folder.isEmpty())
            return failure(QStringLiteral("--folder needs a name."));
        // Over POP3 there is only the inbox: cleaning it in place of the folder named would
        // delete what the user never chose.
        if (o.protocol != ProtocolChoice::Imap && !splitAccountScheme(o.account).protocol)
            return failure(
                QStringLiteral("--folder needs IMAP: --protocol imap, or imap:// in front of the account."));
    }
    // Checked like --log: an empty name is refused, and without the option o.caFile stays unset.
    if (p.parser.isSet(p.caFile)) {
        o.caFile = p.parser.value(p.caFile);
        if (o.caFile->isEmpty())
            return failure(QStringLiteral("--ca-file needs a file name."));
    }
    // At most one of each pair is set by now, so the order of these assignments does not matter.
    // With neither flag the member keeps its initial state.
    if (p.parser.isSet(p.pipelining))
        o.pipelining = PipeliningMode::Auto;
    if (p.parser.isSet(p.noPipelining))
        o.pipelining = PipeliningMode::Off;
    if (p.parser.isSet(p.rounds))
        o.rounds = RoundsMode::Auto;
    if (p.parser.isSet(p.noRounds))
        o.rounds = RoundsMode::Off;
    // Reached only when every check has passed.
    result.request = ParsedCommandLine::Request::Clean;
    return result;
}

// Names the filters in force that go by Date, From or Subject; --larger-than is left out, as it
// goes by size alone. It looks at the filter and not at the arguments, so the rules of a named
// account's section count as well. runClean puts the names in its report.
QStringList CommandLine::headerOptions() const {
    QStringList given;
    // Tests whether a number is there, not whether it is above 0: 0 days counts as given.
    if (filter.olderThanDays)
        given << QStringLiteral("--older-than");
    if (!filter.fromContains.isEmpty())
        given << QStringLiteral("--from");
    if (!filter.subjectContains.isEmpty())
        given << QStringLiteral("--subject");
    if (filter.keepNewest)
        given << QStringLiteral("--keep-newest");
    return given;
}

QString helpText() {
    // Nothing is parsed here; the object is built only for the options and descriptions it holds.
    Parser p;
    // The parser names the program as it was started (build/plsr-clean, /usr/bin/plsr-clean).
    QString text = p.parser.helpText();
    // Cuts off the path the program was started by: "Usage: /usr/bin/plsr-clean [options]" becomes
    // "Usage: plsr-clean [options]". If the parser's text has another form, such as a translated
    // one, it is left as it is.
    const qsizetype usageEnd = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(QStringLiteral("Usage: ")) && usageEnd > 0)
        text.replace(0, usageEnd, QStringLiteral("Usage: plsr-clean"));
    // The list of exit statuses comes from exitStatusHelp(), so it is not repeated here and a new
    // status needs no change to this text.
    return text + QStringLiteral("\n") + exitStatusHelp() +
           QStringLiteral(
               "\nThe password is never taken from the command line. It is read from the terminal "
               "without echo\nwhen standard input is one; otherwise give --password-file or "
               "--password-command.\n"
               "With --oauth2 the sign-in address is printed on standard error on a line of its own; "
               "the browser\nopens when there is a display, and the sign-in must be finished within "
               "5 minutes. The client id\nand the addresses come from the section [OAuth2 host] of "
               "plsr.ini; the refresh token is kept in the\ndesktop's keyring when one answers, never "
               "in a file.\n"
               "The settings are the window's plsr.ini: the one beside the program when it is there, or "
               "when the\nprogram runs from its build folder; an installed program's is "
               "$XDG_CONFIG_HOME/Pelsaran/plsr.ini\n(~/.config/Pelsaran/plsr.ini when XDG_CONFIG_HOME "
               "is not set).\n");
}

} // namespace plsr::cli
