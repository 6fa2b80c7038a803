/*
 * Runs a private Dovecot as a child process and keeps its files in one temporary folder. start()
 * finds the program and the users, makes the folder, then lets launch() pick ports, write the
 * configuration and start the master, and awaitGreeting() decide whether that worked. Users and
 * messages are then written straight to the folder as passwd-files and Maildirs, with maildirs_ as
 * the register of known users. A non-empty layout_.folder is the mark that a folder exists. Ending
 * goes the other way round: the master first, then the folder its processes write to.
 */
#include "support/DovecotServer.h"

#include "support/ProcessTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plsr::test {

namespace {

constexpr int kStartAttempts = 3;
// Bounds only the wait for the process to start. awaitGreeting() uses the constant of the same
// name in DovecotMaster.cpp, so a change to one leaves the other as it is.
constexpr int kStartTimeoutMs = 20000;

// A port nobody listens on now. Dovecot may still lose it to someone else before it binds;
// start() then tries again with another.
quint16 freePort() {
    // Port 0 lets the system choose. The probe closes on return, which frees the port for Dovecot;
    // a result of 0 means that none was found, and launch() checks for it.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// An unreadable file gives an empty string, and blank lines are dropped before the count.
QString tail(const QString& file, int lines) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QStringList all = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With 25 lines in the file and lines = 20, mid(5) keeps the last 20.
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
    QFile f(path);
    // The flush comes last so that bytes still in QFile's buffer that cannot be written also give
    // false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(mode) && f.flush();
}

bool makeDir(const QString& path, mode_t mode, uid_t uid, gid_t gid) {
    const QByteArray name = QFile::encodeName(path);
    // A folder that exists already is a failure too.
    if (::mkdir(name.constData(), mode) != 0)
        return false;
    // mkdir obeys the umask; the mode must be exactly this for the other users to get through.
    if (::chmod(name.constData(), mode) != 0)
        return false;
    // Only root can give the folder away; for anyone else uid and gid are ignored and it stays the
    // caller's.
    return ::geteuid() != 0 || ::chown(name.constData(), uid, gid) == 0;
}

// passwd-file fields are split at ':' and the file at line ends.
bool fitsPasswdFile(const QString& text) {
    // With the password "a:b", for example, the "b" would land in the uid field.
    return !text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\r'));
}

// The name also becomes a folder and a file name, so '/' is not allowed and the first character
// cannot be a dot, which rules out "..".
bool isUserName(const QString& name) {
    // "@" too: providers' logins are e-mail addresses.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._@-]*$"));
    return re.match(name).hasMatch();
}

} // namespace

// Defined here and not in the header, where QProcess is only declared: master_ needs the complete
// type to be destroyed.
DovecotServer::DovecotServer() = default;

DovecotServer::~DovecotServer() {
    stop();
}

// The result is false in every case, so that callers can write "return fail(...)" or "done ||
// fail(...)".
bool DovecotServer::fail(const QString& why) {
    error_ = why;
    return false;
}

bool DovecotServer::isRunning() const {
    // QProcess learns of an exit only in the event loop, which a test may not be running.
    return master_ && master_->state() != QProcess::NotRunning && processRuns(master_->processId());
}

// The limit holds for each of the two files, so the default can give 40 lines and two headings. A
// missing or empty file is left out.
QString DovecotServer::logTail(int lines) const {
    QString text;
    for (const QString& file : {layout_.logFile(), layout_.outputFile()}) {
        const QString end = tail(file, lines);
        if (!end.isEmpty())
            text += QStringLiteral("--- ") + file + QLatin1Char('\n') + end + QLatin1Char('\n');
    }
    return text;
}

bool DovecotServer::start() {
    if (isRunning())
        return true;
    error_.clear();
    dovecot_ = findSystemProgram(QStringLiteral("dovecot"));
    if (dovecot_.isEmpty())
        return fail(QStringLiteral("dovecot not found: install dovecot-core and dovecot-pop3d "
                                   "(scripts/setup does)"));
    // dovecotUsers() puts its reason into error_ itself, so there is no fail() here.
    const std::optional<DovecotUsers> users = dovecotUsers(&error_);
    if (!users)
        return false;
    users_ = *users;
    if (!makeFolder()) {
        removeFolder();
        return false;
    }
    // Each attempt keeps the folder and the users but takes new ports and writes a new
    // configuration.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (launch() && awaitGreeting())
            return true;
        // Read before the folder goes, and needed by the check below: Dovecot's complaint about a
        // taken port stands in its log, not in the text from fail().
        error_ += QStringLiteral("\n") + logTail();
        stopMaster();
        if (!error_.contains(QStringLiteral("Address already in use")))
            break;
        // The output file is opened for appending. An old "Address already in use" left in it
        // would make a later, different failure look like a lost port again.
        QFile::remove(layout_.outputFile());
        QFile::remove(layout_.logFile());
    }
    removeFolder();
    return false;
}

bool DovecotServer::makeFolder() {
    // Short, because Dovecot's unix sockets live under it and their paths are limited.
    QByteArray name = QFile::encodeName(parentFolder_) + "/plsr-dovecot-XXXXXX";
    // mkdtemp() replaces the X's inside name's own buffer, so name holds the real path afterwards.
    if (!::mkdtemp(name.data()))
        return fail(QStringLiteral("cannot create a folder under ") + parentFolder_);
    // Set before the steps below that can fail, so that removeFolder() finds the folder when
    // start() gives up.
    layout_.folder = QFile::decodeName(name);
    // The mail user and Dovecot's own users must get through to the homes and the sockets.
    const mode_t through = users_.root ? 0711 : 0700;
    // 0711 lets other users pass through without listing the folder. The passwd folder is open to
    // the auth group alone, as 0750.
    if (::chmod(name.constData(), through) != 0 || !makeDir(layout_.homes(), through, 0, 0) ||
        !makeDir(layout_.passwdDir(), 0750, 0, users_.authGid))
        return fail(QStringLiteral("cannot prepare ") + layout_.folder);
    return true;
}

bool DovecotServer::writePasswd(const QString& name, const QString& password) {
    // For "bob" with "secret", uid and gid 1000, this gives
    // "bob:{PLAIN}secret:1000:1000::<folder>/home/bob::". Name and password must have passed
    // addUser()'s checks, since nothing is escaped here.
    const QByteArray line = name.toLatin1() + ":{PLAIN}" + password.toLatin1() + ":" +
                            QByteArray::number(users_.mailUid) + ":" + QByteArray::number(users_.mailGid) +
                            "::" + QFile::encodeName(layout_.home(name)) + "::\n";
    // Renamed into place, so that Dovecot never reads half of it.
    const QString file = layout_.passwdFile(name);
    const QString next = file + QStringLiteral(".new");
    if (!writeFile(next, line, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup))
        return fail(QStringLiteral("cannot write ") + next);
    // Dovecot's auth process reads it as its internal user.
    if (users_.root && ::chown(QFile::encodeName(next).constData(), 0, users_.authGid) != 0)
        return fail(QStringLiteral("cannot give ") + next + QStringLiteral(" to Dovecot"));
    // Last, once mode and group are right: under its final name the file is readable by the auth
    // process from the first moment. Both names are in one folder, so the rename stays within one
    // file system.
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) != 0)
        return fail(QStringLiteral("cannot write ") + file);
    return true;
}

// Only notes what launch() will put into the configuration, so it has to come before start(). With
// withoutSni = Pop both pairs are the same certificate.
void DovecotServer::enableTls(const TestCertificates& certs, TestCertificates::Server withoutSni) {
    tlsWanted_ = true;
    tls_.defaultCert = certs.cert(withoutSni);
    tls_.defaultKey = certs.key(withoutSni);
    tls_.namedHost = QString::fromLatin1(TestCertificates::kPopHost);
    tls_.namedCert = certs.cert(TestCertificates::Pop);
    tls_.namedKey = certs.key(TestCertificates::Pop);
}

// True means that the process runs, not that it serves yet; awaitGreeting() finds that out.
bool DovecotServer::launch() {
    port_ = freePort();
    tls_.port = tlsWanted_ ? freePort() : 0;
    // Each probe is closed before the next one opens, so the system may hand out the same number
    // twice.
    if (port_ == 0 || (tlsWanted_ && (tls_.port == 0 || tls_.port == port_)))
        return fail(QStringLiteral("no free port on 127.0.0.1"));
    QByteArray config = dovecotConfig(layout_, port_, users_, tls_, oauth2_);
    if (!oauth2_.introspectionUrl.isEmpty() &&
        !writeFile(layout_.oauth2File(), dovecotOAuth2Settings(oauth2_),
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return fail(QStringLiteral("cannot write ") + layout_.oauth2File());
    if (imapWanted_) {
        imapPort_ = freePort();
        imapTlsPort_ = tlsWanted_ ? freePort() : 0;
        // Without TLS the second entry is 0, which does no harm: an imapPort_ of 0 is refused
        // anyway.
        const QList<quint16> taken{port_, tls_.port};
        if (imapPort_ == 0 || taken.contains(imapPort_) ||
            (tlsWanted_ && (imapTlsPort_ == 0 || taken.contains(imapTlsPort_) || imapTlsPort_ == imapPort_)))
            return fail(QStringLiteral("no free port on 127.0.0.1"));
        config = withDovecotImap(config, imapPort_, imapTlsPort_, users_.root);
    }
    if (lockSessions_)
        config += "\npop3_lock_session = yes\n";
    // 512, for example, becomes "vsz_limit = 512M"; with 0 no section is written.
    if (pop3MemoryMiB_ > 0)
        config += "\nservice pop3 {\n  vsz_limit = " + QByteArray::number(pop3MemoryMiB_) + "M\n}\n";
    if (!writeFile(layout_.configFile(), config,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return fail(QStringLiteral("cannot write ") + layout_.configFile());

    master_ = std::make_unique<QProcess>();
    // In the foreground, so that the master is our child: we learn at once when it fails,
    // and it is told to end when this process dies without stopping it.
    master_->setProgram(dovecot_);
    master_->setArguments({QStringLiteral("-F"), QStringLiteral("-c"), layout_.configFile()});
    master_->setStandardInputFile(QProcess::nullDevice());
    // A file, never a pipe: the master and its children keep these open for their whole life.
    master_->setStandardOutputFile(layout_.outputFile(), QIODevice::Append);
    // Both channels append, as they share one file and would otherwise write over each other's
    // text.
    master_->setStandardErrorFile(layout_.outputFile(), QIODevice::Append);
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed. Linux sends this signal when the thread that started the child ends, so start()
    // must be called on a thread that outlives the server.
    master_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    master_->start();
    if (!master_->waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("cannot run %1: %2").arg(dovecot_, master_->errorString()));
    return true;
}

// Every path leaves layout_.folder empty, so a second call does nothing and addUser() refuses
// until the next start().
void DovecotServer::removeFolder() {
    if (layout_.folder.isEmpty())
        return;
    if (qEnvironmentVariableIsSet("PLSR_KEEP_DOVECOT")) {
        qInfo("Dovecot's folder kept: %s", qPrintable(layout_.folder));
        layout_.folder.clear();
        return;
    }
    // A session process may still be writing its index as it ends after the master.
    const QDeadlineTimer deadline(5000);
    // Tries at least once, then every 50 ms until the deadline; what is left after that stays on
    // disk.
    while (!QDir(layout_.folder).removeRecursively() && !deadline.hasExpired())
        QThread::msleep(50);
    layout_.folder.clear();
}

// The wishes set before start(), such as TLS, IMAP or the memory limit, are kept and hold for a
// later start(), which chooses new ports.
void DovecotServer::stop() {
    stopMaster();
    removeFolder();
    maildirs_.clear();
    port_ = 0;
    tls_.port = 0;
}

bool DovecotServer::addUser(const QString& name, const QString& password) {
    if (layout_.folder.isEmpty())
        return fail(QStringLiteral("start() the server before adding users"));
    if (!isUserName(name))
        return fail(QStringLiteral("\"%1\" is not a user name for a test mailbox").arg(name));
    if (!fitsPasswdFile(password))
        return fail(QStringLiteral("a passwd-file password cannot hold ':' or line ends"));
    if (maildirs_.count(name))
        return fail(QStringLiteral("user %1 exists already").arg(name));
    // The home and Maildir come before the passwd entry, so that nobody can log in to a mailbox
    // that is not there yet.
    if (!makeDir(layout_.home(name), 0700, users_.mailUid, users_.mailGid))
        return fail(QStringLiteral("cannot create ") + layout_.home(name));
    Maildir maildir(layout_.maildir(name), users_.mailUid, users_.mailGid);
    if (!maildir.create())
        return fail(maildir.errorString());
    if (!writePasswd(name, password))
        return false;
    // The map keeps its own copy, made after create(); the message methods below work on that one.
    maildirs_.emplace(name, maildir);
    return true;
}

bool DovecotServer::addMessages(const QString& user, int count) {
    const auto it = maildirs_.find(user);
    if (it == maildirs_.end())
        return fail(QStringLiteral("no user %1").arg(user));
    // Writes to the Maildir directly, with no POP3 or IMAP session. On failure the Maildir's
    // reason becomes this server's errorString().
    return it->second.addMessages(count) || fail(it->second.errorString());
}

bool DovecotServer::addLinkedMessages(const QString& user, int count) {
    const auto it = maildirs_.find(user);
    if (it == maildirs_.end())
        return fail(QStringLiteral("no user %1").arg(user));
    return it->second.addLinkedMessages(count) || fail(it->second.errorString());
}

bool DovecotServer::addMessage(const QString& user, const QByteArray& text) {
    const auto it = maildirs_.find(user);
    if (it == maildirs_.end())
        return fail(QStringLiteral("no user %1").arg(user));
    return it->second.addMessage(text) || fail(it->second.errorString());
}

int DovecotServer::messageCount(const QString& user) const {
    const auto it = maildirs_.find(user);
    // -1 keeps an unknown user apart from an empty mailbox; errorString() is not touched.
    return it == maildirs_.end() ? -1 : it->second.messageCount();
}

bool DovecotServer::waitForSessionsToEnd(int timeoutMs) const {
    const qint64 master = masterPid();
    // A connection starts in a login process and passes to pop3 or imap after sign-in, so both
    // kinds must be gone.
    const QStringList sessions{QStringLiteral("pop3-login"), QStringLiteral("pop3"),
                               QStringLiteral("imap-login"), QStringLiteral("imap")};
    const QDeadlineTimer deadline(timeoutMs);
    // Without a master.pid the pid is 0 and the answer is true at once. The processes are looked
    // at before the deadline, so even a timeout of 0 gets one look.
    while (master > 0 && !childProcesses(master, sessions).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace plsr::test
