/*
 * Cleans several named accounts by running one child process of this same program for each, and
 * gathers their endings into one summary and exit status. runAccounts checks the names, builds a
 * Job for each and hands them to Runs, whose event loop lasts until no child is left. Whenever a
 * child ends, finish records its result and startWhatMay asks nextToStart which waiting job may go
 * next. The child comes in through runNamedAccount, which turns the account's section into plain
 * options for runClean. The vector of jobs must be complete before Runs starts, since the process
 * handlers hold references and row numbers into it.
 */
#include "cli/AccountRuns.h"

#include "clean/AccountSplit.h"
#include "cli/CleanCommand.h"
#include "cli/ExitStatus.h"
#include "cli/Interrupts.h"
#include "cli/Terminal.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextRules.h"
#include "settings/NamedAccounts.h"
#include "settings/SettingsPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <memory>
#include <unistd.h>
#include <vector>

namespace plsr::cli {

namespace {

// Worked out once by the parent and handed to each child with --config, so that parent and
// children read the same file.
QString settingsFileFor(const CommandLine& options) {
    return options.configFile.isEmpty()
               ? settings::settingsFilePath(QCoreApplication::applicationDirPath() + u'/')
               : options.configFile;
}

// Gives nextToStart what it compares. A section without an account takes its own name as user and
// an empty host, so two such sections are different mailboxes on one host.
MailboxPlace placeOf(const settings::NamedAccount& account) {
    const QString typed = trimmed(account.account);
    if (typed.isEmpty())
        return {account.name, QString()};
    // The port is dropped: accounts that differ in nothing but the port count as one mailbox.
    const Account split = splitAccount(typed);
    return {split.user, split.host};
}

// What a line of an account's run may hold on the terminal: no control character of the child's.
QString printable(QString text) {
    // One '?' for each control character keeps the length, and leaves no escape sequence or line
    // break that could move the cursor off the row Board counts on: ESC "[2J" becomes "?[2J".
    for (QChar& ch : text)
        if (ch.unicode() < 0x20 || (ch.unicode() >= 0x7f && ch.unicode() < 0xa0))
            ch = u'?';
    return text;
}

// A line per account on the terminal, redrawn in place below whatever was printed before.
class Board {
public:
    Board(int fd, int columns) : fd_(fd), columns_(columns) {}

    // Rows may be set in any order; those skipped stay empty lines until their turn. Each change
    // redraws the whole board.
    void set(int row, const QString& text) {
        if (row >= lines_.size())
            lines_.resize(row + 1);
        lines_[row] = printable(text);
        draw();
    }
    // Before any other output: the lines are taken off, and put back by the next draw().
    void wipe() {
        // Up by the lines drawn, back to the first column, then erase to the end of the screen.
        // The test for 0 is needed because terminals commonly take a cursor-up of 0 as 1.
        if (drawn_ > 0)
            writeAll(fd_, QStringLiteral("\x1b[%1A\r\x1b[J").arg(drawn_).toUtf8());
        // From 0 the next draw() does not move up, so the board starts below what was printed
        // meanwhile.
        drawn_ = 0;
    }
    // Leaves the cursor on the line under the last row, which is where the next move up by drawn_
    // counts from.
    void draw() {
        QByteArray out;
        if (drawn_ > 0)
            out += QStringLiteral("\x1b[%1A").arg(drawn_).toUtf8();
        // A line as wide as the terminal could wrap onto a second one, and the move up would then
        // fall short: at 80 columns, 80 characters are cut to 79. The erase after the text removes
        // what a longer one left there. A width of 0 or 1 means no cut.
        for (const QString& line : lines_)
            out += "\r" +
                   (columns_ > 1 && line.size() >= columns_ ? line.left(columns_ - 1) : line).toUtf8() +
                   "\x1b[K\n";
        writeAll(fd_, out);
        drawn_ = static_cast<int>(lines_.size());
    }

private:
    int fd_;
    int columns_;
    QList<QString> lines_;
    int drawn_ = 0;
};

// One account's state: waiting with neither process nor done, running with a process and not done,
// ended once done is set, with or without a process.
struct Job {
    settings::NamedAccount account;
    MailboxPlace place;
    // Kept after the child has ended, until the vector goes: finish() runs inside the process's
    // own signals, where deleting it would pull the sender away.
    std::unique_ptr<QProcess> process;
    // Gathered as it comes and parsed once, in finish().
    QByteArray out;
    QByteArray err; // what is left of standard error after the last whole line
    // Serves as the account's message when the child leaves no JSON object.
    QString lastLine;
    QString printed; // the last line printed for it, off the board
    bool done = false;
    AccountResult result;
};

class Runs {
public:
    Runs(const CommandLine& options, Console& console, std::vector<Job>& jobs)
        : options_(options), console_(console), jobs_(jobs) {
        // One job with the terminal: the account's run has it, as a plsr-clean of its own would.
        handsOverTerminal_ = options.jobs == 1 && stdinIsTerminal();
        // The board and a child with the terminal never go together: the child's own lines would
        // upset the count of rows to move up.
        if (!handsOverTerminal_ && stderrIsTerminal() && !options.quiet)
            board_.emplace(STDERR_FILENO, stderrColumns());
    }

    void run() {
        for (int row = 0; row < static_cast<int>(jobs_.size()); ++row) {
            Job& job = jobs_[row];
            if (!job.account.problem.isEmpty())
                finish(job, row, ExitUsage, job.account.problem);
            else
                note(row, QStringLiteral("waiting"));
        }
        QObject::connect(&interrupts_, &Interrupts::interrupted, &loop_, [this] { interrupt(); });
        startWhatMay();
        // A quit() before exec() has no effect, so with no child running the loop would never end.
        if (running() > 0)
            loop_.exec();
        if (board_)
            board_->draw();
    }

private:
    // A job counts from the moment its process object is made, before the child is really up,
    // until finish() marks it done.
    int running() const {
        int n = 0;
        for (const Job& job : jobs_)
            n += job.process && !job.done ? 1 : 0;
        return n;
    }

    // A line the account's run printed: on its line of the board, else printed with its name.
    void show(int row, const QString& text) {
        const QString line = jobs_[row].account.name + QStringLiteral(": ") + text;
        if (board_)
            board_->set(row, line);
        else if (!options_.quiet && !handsOverTerminal_) {
            console_.message(line);
            // Kept without the account's name, so that finish() can compare it with the message.
            jobs_[row].printed = text;
        }
    }
    // Where the account stands: on the board alone, where lines are not kept.
    void note(int row, const QString& text) {
        if (board_)
            board_->set(row, jobs_[row].account.name + QStringLiteral(": ") + text);
    }

    // Starts one job a pass and builds the lists anew each time, since the job just started has
    // gone from waiting to busy. With three accounts on one host and four jobs allowed, two start
    // and the third waits for an ending.
    void startWhatMay() {
        for (;;) {
            QList<MailboxPlace> waiting;
            QList<int> rows;
            QList<MailboxPlace> busy;
            for (int row = 0; row < static_cast<int>(jobs_.size()); ++row) {
                const Job& job = jobs_[row];
                if (job.done)
                    continue;
                // After an interrupt nothing is put in waiting, so nextToStart gives -1 and no
                // further child starts.
                if (job.process)
                    busy << job.place;
                else if (!interrupted_) {
                    waiting << job.place;
                    rows << row;
                }
            }
            // The answer is an index into waiting, and rows leads back to the job: with row 0
            // done, row 1 running and row 2 waiting, it is 0 and rows[0] is 2.
            const int next = nextToStart(waiting, busy, options_.jobs);
            if (next < 0)
                break;
            start(rows[next]);
        }
        // With nothing running, the first waiting job fits every limit as long as jobs is at least
        // 1, so here none is left to wait for.
        if (running() == 0)
            loop_.quit();
    }

    // The child is asked for --json whatever the parent prints, as finish() reads its outcome from
    // that object. Credentials and rules are not among the arguments: the child reads them from
    // the section itself.
    void start(int row) {
        Job& job = jobs_[row];
        QStringList arguments{QStringLiteral("--named-run"), job.account.name, QStringLiteral("--json"),
                              QStringLiteral("--config"), settingsFile_};
        // --quiet is not passed on: the parent does the keeping silent, and still reads the
        // child's lines for the last one.
        if (options_.yes)
            arguments << QStringLiteral("--yes");
        if (options_.countOnly)
            arguments << QStringLiteral("--count");
        if (options_.verbose)
            arguments << QStringLiteral("--verbose");
        job.process = std::make_unique<QProcess>();
        QProcess* process = job.process.get();
        if (handsOverTerminal_) {
            // Input and standard error go straight to the terminal so the child can ask; standard
            // output is still captured for the JSON object.
            process->setInputChannelMode(QProcess::ForwardedInputChannel);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            // The null device is no terminal and ends at once, so the child cannot sit waiting for
            // an answer.
            process->setStandardInputFile(QProcess::nullDevice());
        }
        // With loop_ as the context object, the handlers are cut off when Runs goes, although the
        // processes live on in jobs.
        QObject::connect(process, &QProcess::readyReadStandardOutput, &loop_,
                         [process, &job] { job.out += process->readAllStandardOutput(); });
        QObject::connect(process, &QProcess::readyReadStandardError, &loop_, [this, process, row] {
            Job& j = jobs_[row];
            // Output comes in arbitrary pieces, and only whole lines are decoded, so no UTF-8
            // character is split: "Log" and then "in\nDel" give the line "Login" and leave "Del"
            // in err.
            j.err += process->readAllStandardError();
            qsizetype lf;
            while ((lf = j.err.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(j.err.left(lf)).trimmed();
                j.err.remove(0, lf + 1);
                if (line.isEmpty())
                    continue;
                j.lastLine = line;
                show(row, line);
            }
        });
        QObject::connect(
            process, &QProcess::finished, &loop_, [this, process, row](int code, QProcess::ExitStatus how) {
                Job& j = jobs_[row];
                // Output may still be unread when the child ends; it has to be in before finish()
                // parses it.
                j.out += process->readAllStandardOutput();
                if (!handsOverTerminal_)
                    j.err += process->readAllStandardError();
                // A last line without a line feed was never shown; of several left over, the last
                // one counts.
                const QString rest = QString::fromUtf8(j.err).trimmed();
                if (!rest.isEmpty())
                    j.lastLine = rest.section(u'\n', -1);
                // NormalExit says only that the child ended by itself; its code may still be a
                // failure, and is passed on as it is.
                if (how == QProcess::NormalExit) {
                    finish(j, row, code, j.lastLine);
                } else {
                    // Killed mid-clean: whether a deletion took effect is not known, which is
                    // never an ending that went well.
                    j.out.clear();
                    finish(
                        j, row, interrupted_ ? ExitInterrupted : ExitNotConfirmed,
                        QStringLiteral("The run of this account ended abnormally; the mailbox may be as it "
                                       "was or partly cleaned."));
                }
                startWhatMay();
            });
        QObject::connect(process, &QProcess::errorOccurred, &loop_,
                         [this, process, row](QProcess::ProcessError e) {
                             // The other errors leave the ending to finished; a child that never
                             // started sends no finished, so its job must be ended here or the
                             // loop would wait for it.
                             if (e != QProcess::FailedToStart)
                                 return;
                             finish(jobs_[row], row, ExitUsage,
                                    QStringLiteral("Cannot start plsr-clean: ") + process->errorString());
                             startWhatMay();
                         });
        note(row, QStringLiteral("connecting"));
        process->start(QCoreApplication::applicationFilePath(), arguments);
    }

    // Every job ends here, whether its child ended, never started, was interrupted or had a faulty
    // section. The first call settles the result and later ones return at once.
    void finish(Job& job, int row, int status, const QString& said) {
        if (job.done)
            return;
        job.done = true;
        job.result.name = job.account.name;
        job.result.exitStatus = status;
        // The run's own object when it gave one; else what it said, which is all there is.
        QJsonObject object;
        // The object is looked for on the last line alone. Splitting empty output still gives one
        // empty element, so constLast() holds for a child that printed nothing.
        const QList<QByteArray> lines = job.out.trimmed().split('\n');
        const QJsonDocument given = QJsonDocument::fromJson(lines.constLast());
        if (given.isObject())
            object = given.object();
        else {
            object.insert(QStringLiteral("account"), trimmed(job.account.account));
            object.insert(QStringLiteral("end"), QStringLiteral("notRun"));
            object.insert(QStringLiteral("exitStatus"), status);
            object.insert(QStringLiteral("message"), said);
        }
        object.insert(QStringLiteral("name"), job.account.name);
        job.result.object = object;
        // Taken from the object, so a child's own message goes before the text passed in said.
        const QString message = object.value(QStringLiteral("message")).toString();
        note(row,
             status == ExitDone ? message : QStringLiteral("%1 (exit status %2)").arg(message).arg(status));
        // The board is taken off, the result printed in its place, and the board drawn again below
        // it.
        if (board_)
            board_->wipe();
        if (options_.json)
            console_.result(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        else if (status == ExitDone && !options_.quiet)
            console_.result(job.account.name + QStringLiteral(": ") + message);
        else if (status != ExitDone && job.printed != message) // not said twice
            console_.message(job.account.name + QStringLiteral(": ") + message);
        if (board_)
            board_->draw();
    }

    // The flag comes first: the endings that follow read it for their status. terminate() only
    // asks, so running children are finished later by their own signal, while those not started
    // get their result here and now.
    void interrupt() {
        interrupted_ = true;
        for (Job& job : jobs_)
            if (job.process && !job.done)
                job.process->terminate(); // each ends its clean as an interrupted plsr-clean does
        for (int row = 0; row < static_cast<int>(jobs_.size()); ++row)
            if (!jobs_[row].process && !jobs_[row].done)
                finish(jobs_[row], row, ExitInterrupted, QStringLiteral("Interrupted: not started."));
        if (running() == 0)
            loop_.quit();
    }

public:
    // To be set before run(), as start() passes it to each child.
    QString settingsFile_;

private:
    const CommandLine& options_;
    Console& console_;
    std::vector<Job>& jobs_;
    bool handsOverTerminal_ = false;
    std::optional<Board> board_;
    Interrupts interrupts_;
    QEventLoop loop_;
    bool interrupted_ = false;
};

QString summaryText(const QList<AccountResult>& results) {
    QStringList failed;
    for (const AccountResult& r : results)
        if (r.exitStatus != ExitDone)
            failed << QStringLiteral("%1 (%2)").arg(r.name).arg(r.exitStatus);
    if (failed.isEmpty())
        return QStringLiteral("%1 account(s), all ended well.").arg(results.size());
    return QStringLiteral("%1 account(s), %2 ended well; not: %3.")
        .arg(results.size())
        .arg(results.size() - failed.size())
        .arg(failed.join(QStringLiteral(", ")));
}

} // namespace

// A blocked account does not hold up those behind it: with a@h and d@h running, three jobs
// allowed, and b@h and c@k waiting, b@h is passed over for its host and the answer is 1.
int nextToStart(const QList<MailboxPlace>& waiting, const QList<MailboxPlace>& running, int jobs) {
    if (running.size() >= jobs)
        return -1;
    for (int i = 0; i < waiting.size(); ++i) {
        const MailboxPlace& w = waiting[i];
        int sameHost = 0;
        bool sameMailbox = false;
        for (const MailboxPlace& r : running) {
            // The same user on another host is another mailbox.
            if (r.host != w.host)
                continue;
            ++sameHost;
            sameMailbox = sameMailbox || r.user == w.user;
        }
        if (!sameMailbox && sameHost < MaxSessionsPerHost)
            return i;
    }
    return -1;
}

// The order is that of the list, not of severity: statuses 0, 3, 1 give 3, and an empty list gives
// ExitDone.
int runExitStatus(const QList<AccountResult>& results) {
    for (const AccountResult& r : results)
        if (r.exitStatus != ExitDone)
            return r.exitStatus;
    return ExitDone;
}

// An account that ended well is given by name alone; a failed one brings its status and the
// message of its own object.
QJsonObject summaryObject(const QList<AccountResult>& results, int exitStatus) {
    QJsonArray succeeded;
    QJsonArray failed;
    for (const AccountResult& r : results) {
        if (r.exitStatus == ExitDone)
            succeeded.append(r.name);
        else
            failed.append(
                QJsonObject{{QStringLiteral("name"), r.name},
                            {QStringLiteral("exitStatus"), r.exitStatus},
                            {QStringLiteral("message"), r.object.value(QStringLiteral("message"))}});
    }
    return {{QStringLiteral("summary"), true},
            {QStringLiteral("accounts"), static_cast<int>(results.size())},
            {QStringLiteral("succeeded"), succeeded},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("exitStatus"), exitStatus},
            {QStringLiteral("message"), summaryText(results)}};
}

// Every check on the names comes before the first child, so a usage error leaves no mailbox
// touched.
int runAccounts(const CommandLine& options, Console& console) {
    const QString iniPath = settingsFileFor(options);
    if (!options.configFile.isEmpty() && !QFileInfo(options.configFile).isReadable()) {
        console.message(
            QStringLiteral("plsr-clean: Cannot read the settings file %1.").arg(options.configFile));
        return ExitUsage;
    }
    const TIniFile ini(iniPath);
    const QStringList inFile = settings::namedAccountNames(ini);
    QStringList names = options.allAccounts ? inFile : options.accountNames;
    if (options.allAccounts && names.isEmpty()) {
        console.message(
            QStringLiteral("plsr-clean: No named accounts in %1: add a section [account NAME].")
                .arg(iniPath.isEmpty() ? QStringLiteral("plsr.ini") : QDir::toNativeSeparators(iniPath)));
        return ExitUsage;
    }
    // A name mistyped is a mistake to mend before anything runs.
    for (const QString& name : names)
        if (!inFile.contains(name, Qt::CaseInsensitive)) {
            console.message(QStringLiteral("plsr-clean: No account named %1 in %2.")
                                .arg(name, iniPath.isEmpty() ? QStringLiteral("plsr.ini")
                                                             : QDir::toNativeSeparators(iniPath)));
            return ExitUsage;
        }
    std::vector<Job> jobs;
    for (const QString& name : names) {
        Job job;
        job.account = settings::readNamedAccount(ini, name);
        job.place = placeOf(job.account);
        jobs.push_back(std::move(job));
    }
    {
        // The block ends Runs, with its board and its interrupt handling, before the summary is
        // printed.
        Runs runs(options, console, jobs);
        runs.settingsFile_ = iniPath;
        runs.run();
    }
    // In the order of the jobs, whichever ended first; runExitStatus relies on it.
    QList<AccountResult> results;
    for (const Job& job : jobs)
        results << job.result;
    const int status = runExitStatus(results);
    if (options.json)
        console.result(
            QString::fromUtf8(QJsonDocument(summaryObject(results, status)).toJson(QJsonDocument::Compact)));
    else if (status != ExitDone || !options.quiet)
        (status == ExitDone ? console.result(summaryText(results)) : console.message(summaryText(results)));
    return status;
}

int runNamedAccount(const CommandLine& options, Console& console) {
    const QString iniPath = settingsFileFor(options);
    const settings::NamedAccount account = settings::readNamedAccount(TIniFile(iniPath), options.namedRun);
    if (!account.problem.isEmpty()) {
        console.message(QStringLiteral("plsr-clean: ") + account.problem);
        return ExitUsage;
    }
    // The copy keeps namedRun and configFile, by which runClean lays the section's own settings
    // over the general ones.
    CommandLine one = options;
    one.account = account.account;
    // Either is enough: --yes on the command line, or a section that asks for no confirmation.
    one.yes = options.yes || !account.confirm;
    one.filter = account.rules;
    // Each case fills at most one source. Ask fills none and leaves the question to passwordFor.
    switch (account.credential) {
    case settings::CredentialSource::Ask:
        break;
    case settings::CredentialSource::PasswordCommand:
        one.passwordCommand = account.credentialText;
        break;
    case settings::CredentialSource::PasswordFile:
        one.passwordFile = account.credentialText;
        break;
    case settings::CredentialSource::Credential: {
        // systemd hands the unit's credentials over in a folder of its own, named here.
        const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
        const QString name = trimmed(account.credentialText);
        if (folder.isEmpty()) {
            console.message(
                QStringLiteral("plsr-clean: Credential=%1 of the account %2 is read from "
                               "$CREDENTIALS_DIRECTORY, which is not set: run it from a systemd unit "
                               "with LoadCredential=%1:<file>. Nothing was sent.")
                    .arg(name, account.name));
            return ExitUsage;
        }
        // filePath() would return an absolute path unchanged, and ".." would lead out of the
        // folder.
        if (name.contains(u'/') || name == u"." || name == u"..") {
            console.message(
                QStringLiteral("plsr-clean: Credential of the account %1 is a name, not a path: \"%2\".")
                    .arg(account.name, name));
            return ExitUsage;
        }
        // From here a systemd credential is read like any other password file.
        one.passwordFile = QDir(folder).filePath(name);
        break;
    }
    case settings::CredentialSource::Keyring:
        one.keyring = true;
        break;
    case settings::CredentialSource::TokenCommand:
        // This and oauth2 below make runClean sign in with a token and never ask for a password.
        one.tokenCommand = account.credentialText;
        break;
    case settings::CredentialSource::OAuth2:
        one.oauth2 = true;
        break;
    }
    return runClean(one, console);
}

} // namespace plsr::cli
