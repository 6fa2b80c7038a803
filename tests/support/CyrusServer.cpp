/*
 * Runs a private Cyrus master from a temporary folder and drives it over IMAP to make users, add
 * messages and read back what a client would see. start() writes the configuration, opens the
 * password socket and starts its thread before the master, because a login to Cyrus comes back to
 * answerPasswordChecks() for its verdict. addUser() logs in through session() as the
 * administrator, the other mailbox calls as the user. users_ is shared with the checking thread
 * under usersLock_, which must not be held across session(), or the login would wait for an answer
 * that cannot come. stop() takes things down in the reverse order.
 */
#include "support/CyrusServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plsr::test {

namespace {

// The same name must stand in the "admins" setting, in users_ and in addUser()'s login; that is
// what lets CREATE make mailboxes for others.
const QByteArray kAdmin = "plsradmin";

// Listening without a port number makes the system pick a free one. The probe closes on return,
// which frees the port for Cyrus to bind; 0 means that listening failed.
quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// An IMAP quoted string: a backslash goes before each quote and backslash, so a"b becomes "a\"b"
// with its outer quotes.
QByteArray quoted(const QByteArray& text) {
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Fills exactly size bytes or fails. A stream socket may hand over fewer bytes than asked for,
// hence the loop; the other side closing early counts as failure.
bool readAll(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n <= 0)
            return false;
        into += n;
        size -= std::size_t(n);
    }
    return true;
}

// saslauthd's request: four strings (login, password, service, realm), each after its length
// in two bytes, most significant first.
bool readCounted(int fd, QByteArray& out) {
    unsigned char length[2];
    if (!readAll(fd, reinterpret_cast<char*>(length), 2))
        return false;
    // The bytes 1 and 2 give 1 * 256 + 2 = 258. Two bytes cap the size at 65535.
    out.resize(length[0] << 8 | length[1]);
    // A length of zero is a valid empty string, with nothing more to read.
    return out.isEmpty() || readAll(fd, out.data(), std::size_t(out.size()));
}

} // namespace

QString CyrusServer::masterPath() {
    return QStringLiteral(PLSR_CYRUS_COMMON_ROOT "/usr/lib/cyrus/bin/master");
}

QString CyrusServer::imapdPath() {
    return QStringLiteral(PLSR_CYRUS_IMAPD_ROOT "/usr/lib/cyrus/bin/imapd");
}

bool CyrusServer::available() {
    return QFileInfo(masterPath()).isExecutable() && QFileInfo(imapdPath()).isExecutable();
}

CyrusServer::CyrusServer() = default;

// The thread must be joined before checker_ is destroyed, as destroying a joinable std::thread
// ends the program.
CyrusServer::~CyrusServer() {
    stop();
}

// Call it before start(), which copies the files and names the copies in the configuration.
void CyrusServer::useCertificate(const QString& certFile, const QString& keyFile) {
    certFile_ = certFile;
    keyFile_ = keyFile;
}

// On failure error_ says why, and what was made so far stays until stop() or the destructor clears
// it; stop() copes with a start broken off at any step.
bool CyrusServer::start() {
    folder_ = QDir::tempPath() + QStringLiteral("/plsr-cyrus-") + QUuid::createUuid().toString(QUuid::Id128);
    for (const char* sub : {"/conf", "/part", "/run"}) {
        if (!QDir().mkpath(folder_ + QLatin1String(sub))) {
            error_ = QStringLiteral("cannot make ") + folder_;
            return false;
        }
    }
    // The services' user: they refuse root, and as root the master becomes this one.
    const passwd* user = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
    if (!user) {
        error_ = QStringLiteral("no user for Cyrus to run as");
        return false;
    }
    // Copied at once, since getpwnam() and getpwuid() return a shared record that a later lookup
    // may overwrite.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const QByteArray userName = user->pw_name;
    port_ = freePort();
    imapsPort_ = freePort();
    const QByteArray f = QFile::encodeName(folder_);
    // The partition and the sockets lie under the folder, so servers running side by side do not
    // meet. unixhierarchysep is what makes "user/bob" the mailbox name that addUser() builds, and
    // serverbin follows imapdPath() because imapd has a root of its own, apart from the master's.
    QByteArray conf = "configdirectory: " + f + "/conf\n" + "partition-default: " + f + "/part\n" +
                      "cyrus_user: " + userName + "\n" + "admins: " + kAdmin + "\n" +
                      "sasl_pwcheck_method: saslauthd\n" + "sasl_saslauthd_path: " + f + "/run/mux\n" +
                      "sasl_mech_list: PLAIN LOGIN\n"
                      // A password in plain text is what the tests' plain rows send.
                      "allowplaintext: yes\n"
                      // Cyrus waits 3 s after a refused login by default.
                      "failedloginpause: 0\n"
                      "unixhierarchysep: yes\n" +
                      "serverbin: " + QFile::encodeName(QFileInfo(imapdPath()).path()) + "\n" +
                      "idlesocket: " + f + "/run/idle\n" + "lmtpsocket: " + f + "/run/lmtp\n" +
                      "notifysocket: " + f + "/run/notify\n" + "syslog_prefix: plsr-cyrus\n";
    if (!certFile_.isEmpty()) {
        // Copies, so that the change of owner below can give the key to the services' user without
        // touching the caller's file.
        if (!QFile::copy(certFile_, folder_ + QStringLiteral("/cert.pem")) ||
            !QFile::copy(keyFile_, folder_ + QStringLiteral("/key.pem"))) {
            error_ = QStringLiteral("cannot copy the certificate");
            return false;
        }
        conf += "tls_server_cert: " + f + "/cert.pem\ntls_server_key: " + f + "/key.pem\n";
    }
    const QByteArray imapd = QFile::encodeName(imapdPath());
    // prefork=0 starts no imapd ahead of a connection. The two services differ in port and in -s,
    // which means TLS from the first byte.
    const QByteArray services = "START {\n}\nSERVICES {\n  imap cmd=\"" + imapd + " -C " + f +
                                "/imapd.conf\" listen=\"127.0.0.1:" + QByteArray::number(port_) +
                                "\" prefork=0\n  imaps cmd=\"" + imapd + " -s -C " + f +
                                "/imapd.conf\" listen=\"127.0.0.1:" + QByteArray::number(imapsPort_) +
                                "\" prefork=0\n}\nEVENTS {\n}\n";
    if (!writeFile(folder_ + QStringLiteral("/imapd.conf"), conf) ||
        !writeFile(folder_ + QStringLiteral("/cyrus.conf"), services)) {
        error_ = QStringLiteral("cannot write the configuration");
        return false;
    }

    // The password checks, on a socket of our own.
    checkSocket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray mux = f + "/run/mux";
    // The path must be shorter than sun_path, not equal to it, so that a zero of the cleared
    // structure still ends it: with Linux's 108 bytes, 107 fit.
    if (checkSocket_ < 0 || std::size_t(mux.size()) >= sizeof(address.sun_path)) {
        error_ = QStringLiteral("cannot make the password checks' socket");
        return false;
    }
    std::copy(mux.begin(), mux.end(), address.sun_path);
    // The mode lets the services connect when they run as another user than this process. listen()
    // has to come before the thread starts, as accept() on a socket that is not listening fails
    // and would end the thread.
    if (::bind(checkSocket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(mux.constData(), 0777) != 0 || ::listen(checkSocket_, 16) != 0) {
        error_ = QStringLiteral("cannot listen for the password checks");
        return false;
    }
    // Random for each start. It goes into users_ without the lock because the checking thread does
    // not exist yet.
    adminPassword_ = QUuid::createUuid().toByteArray(QUuid::Id128);
    users_[kAdmin] = adminPassword_;
    checker_ = std::thread([this] { answerPasswordChecks(); });

    if (geteuid() == 0) {
        // Done after the configuration and certificate are written, so that they change hands too,
        // and before the master starts and needs them.
        bool owned = ::chown(f.constData(), uid, gid) == 0;
        QDirIterator it(folder_, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // The call stands left of "&& owned" so that it is still made for the remaining entries
        // after one has failed.
        while (it.hasNext())
            owned = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && owned;
        if (!owned) {
            error_ = QStringLiteral("cannot give the folder to ") + QString::fromLatin1(userName);
            return false;
        }
    }

    master_ = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The libraries that came with the unpacked package.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"),
               QStringLiteral(PLSR_CYRUS_COMMON_ROOT "/usr/lib/x86_64-linux-gnu"));
    master_->setProcessEnvironment(env);
    // One channel, so that the error message below can show standard output and standard error
    // together.
    master_->setProcessChannelMode(QProcess::MergedChannels);
    master_->start(masterPath(),
                   {QStringLiteral("-D"), QStringLiteral("-C"), folder_ + QStringLiteral("/imapd.conf"),
                    QStringLiteral("-M"), folder_ + QStringLiteral("/cyrus.conf"), QStringLiteral("-p"),
                    folder_ + QStringLiteral("/run/master.pid")});
    if (!master_->waitForStarted(5000)) {
        error_ = QStringLiteral("cannot start ") + masterPath();
        return false;
    }
    // Up once its imapd greets.
    QElapsedTimer waited;
    waited.start();
    // Each turn tries a fresh connection, and a greeting is required because a port can accept
    // before an imapd serves it. The time is checked between turns, so the last one may run over
    // by its own waits.
    while (waited.elapsed() < 15000) {
        if (master_->state() != QProcess::Running) {
            error_ = QStringLiteral("Cyrus's master ended: ") + QString::fromLocal8Bit(master_->readAll());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("* OK"))
            return true;
        QThread::msleep(50);
    }
    error_ = QStringLiteral("Cyrus did not greet on port %1").arg(port_);
    return false;
}

// The master goes first, while password checks are still answered, and the folder last, when
// nothing uses it any more. Each step resets what it took down, so a second call does nothing.
void CyrusServer::stop() {
    if (master_) {
        master_->terminate();
        if (!master_->waitForFinished(5000)) {
            master_->kill();
            master_->waitForFinished(2000);
        }
        delete master_;
        master_ = nullptr;
    }
    // shutdown() makes the blocked accept() fail, which ends the thread. The descriptor is closed
    // only after the join, so the thread cannot accept on a number that has been reused.
    if (checkSocket_ >= 0) {
        ::shutdown(checkSocket_, SHUT_RDWR);
        if (checker_.joinable())
            checker_.join();
        ::close(checkSocket_);
        checkSocket_ = -1;
    }
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
    folder_.clear();
}

// Serves one request per connection, one connection at a time. Service and realm are read to take
// in the whole request but play no part in the verdict.
void CyrusServer::answerPasswordChecks() {
    for (;;) {
        const int c = ::accept(checkSocket_, nullptr, nullptr);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            return; // shut down
        }
        QByteArray login, password, service, realm;
        if (readCounted(c, login) && readCounted(c, password) && readCounted(c, service) &&
            readCounted(c, realm)) {
            bool known = false;
            {
                // Held for the lookup alone. find() rather than [] keeps an unknown login from
                // adding an entry.
                const std::lock_guard lock(usersLock_);
                const auto it = users_.find(login);
                known = it != users_.end() && it->second == password;
            }
            // The answer goes out as the request came in, length first: "OK" is sent after the
            // bytes 0 and 2, the refusal after 0 and 24.
            const QByteArray answer = known ? QByteArray("OK") : QByteArray("NO authentication failed");
            const unsigned char length[2] = {static_cast<unsigned char>(answer.size() >> 8),
                                             static_cast<unsigned char>(answer.size() & 0xff)};
            (void)!::write(c, length, 2);
            (void)!::write(c, answer.constData(), std::size_t(answer.size()));
        }
        ::close(c);
    }
}

// Sends LOGIN as a0 and the commands as a1, a2 and so on in a single write, then reads until the
// last tag is answered. So a command must not depend on the client waiting for a reply, and a
// refused LOGIN shows up only in the check at the end.
QByteArray CyrusServer::session(const QString& user, const QString& password,
                                const QByteArrayList& commands) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port_);
    if (!s.waitForConnected(5000)) {
        error_ = QStringLiteral("cannot connect to Cyrus");
        return {};
    }
    QByteArray out = "a0 LOGIN " + quoted(user.toUtf8()) + ' ' + quoted(password.toUtf8()) + "\r\n";
    for (qsizetype i = 0; i < commands.size(); ++i)
        out += 'a' + QByteArray::number(i + 1) + ' ' + commands[i] + "\r\n";
    s.write(out);
    // The line break before the tag ties it to the start of a line, which works for a0 too because
    // the greeting precedes it. The blank after it keeps a1 from matching a10.
    const QByteArray last = "\r\na" + QByteArray::number(commands.size()) + ' ';
    QByteArray in;
    while (!in.contains(last)) {
        if (!s.waitForReadyRead(20000)) {
            error_ = QStringLiteral("Cyrus did not answer: ") + QString::fromUtf8(in.right(300));
            return {};
        }
        in += s.readAll();
    }
    // The tag may arrive before the rest of its line, and the check below needs the "OK" behind
    // it.
    while (!in.endsWith("\r\n") && s.waitForReadyRead(5000))
        in += s.readAll();
    s.write("z LOGOUT\r\n");
    // No event loop runs here to send the LOGOUT before the socket is destroyed.
    s.waitForBytesWritten(1000);
    // Every command answered "OK".
    for (qsizetype i = 0; i <= commands.size(); ++i) {
        const QByteArray tag = "\r\na" + QByteArray::number(i) + ' ';
        const qsizetype at = in.indexOf(tag);
        if (at < 0 || in.mid(at + tag.size(), 2) != "OK") {
            error_ = QStringLiteral("Cyrus refused: ") + QString::fromUtf8(in.mid(at, 200));
            return {};
        }
    }
    return in;
}

// The lock is released before session(), since the checking thread needs it to let the
// administrator in. Adding a name again replaces its password, but returns false because the
// mailbox exists.
bool CyrusServer::addUser(const QString& name, const QString& password) {
    {
        const std::lock_guard lock(usersLock_);
        users_[name.toUtf8()] = password.toUtf8();
    }
    return !session(QString::fromLatin1(kAdmin), QString::fromLatin1(adminPassword_),
                    {"CREATE " + quoted("user/" + name.toUtf8())})
                .isEmpty();
}

// Sends batches of 1000, each over its own connection: 2500 texts take three, the last with 500.
// An empty list succeeds without connecting, and after a failure the batches already accepted
// remain.
bool CyrusServer::addMessages(const QString& user, const QByteArrayList& texts) {
    QByteArray password;
    {
        const std::lock_guard lock(usersLock_);
        password = users_[user.toUtf8()];
    }
    constexpr qsizetype kBatch = 1000;
    for (qsizetype first = 0; first < texts.size(); first += kBatch) {
        // One MULTIAPPEND: one transaction for the batch, where an APPEND each costs a
        // commit each.
        QByteArray append = "APPEND INBOX";
        for (qsizetype i = first; i < std::min(texts.size(), first + kBatch); ++i) {
            QByteArray text = texts[i];
            // Going through LF first keeps a text that already has CRLF from getting a doubled CR.
            // The size is taken afterwards, as it must count the bytes sent: "a\nb\n" grows from 4
            // to 6 and is announced as {6+}. The plus sign lets the text follow without the
            // server's go-ahead, which session() does not wait for.
            text.replace("\r\n", "\n").replace('\n', "\r\n");
            append += " {" + QByteArray::number(text.size()) + "+}\r\n" + text;
        }
        if (session(user, QString::fromUtf8(password), {append}).isEmpty())
            return false;
    }
    return true;
}

// Reads 12 from "* STATUS INBOX (MESSAGES 12)". A failed session gives an empty answer, which does
// not match and so ends in -1 as well.
int CyrusServer::messageCount(const QString& user) {
    QByteArray password;
    {
        const std::lock_guard lock(usersLock_);
        password = users_[user.toUtf8()];
    }
    const QByteArray in = session(user, QString::fromUtf8(password), {"STATUS INBOX (MESSAGES)"});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\* STATUS \\S+ \\(MESSAGES (\\d+)\\)"))
            .match(QString::fromLatin1(in));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// EXAMINE and BODY.PEEK leave the messages' flags as they were. Sorting makes the result
// independent of the order of delivery; a failed session gives an empty list.
QStringList CyrusServer::subjects(const QString& user) {
    QByteArray password;
    {
        const std::lock_guard lock(usersLock_);
        password = users_[user.toUtf8()];
    }
    const QByteArray in = session(user, QString::fromUtf8(password),
                                  {"EXAMINE INBOX", "UID FETCH 1:* (BODY.PEEK[HEADER.FIELDS (SUBJECT)])"});
    QStringList subjects;
    // Splitting at LF leaves a CR on each line, which trimmed() removes; 9 is the length of
    // "Subject: ".
    for (const QByteArray& line : in.split('\n'))
        if (line.startsWith("Subject: "))
            subjects << QString::fromUtf8(line.mid(9).trimmed());
    subjects.sort();
    return subjects;
}

} // namespace plsr::test
