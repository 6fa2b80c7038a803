/*
 * Plays an IMAP server with Gmail's behaviour for a client under test, holding its mail in memory.
 * Listener hands each new socket to accept(), which greets at once or after the TLS handshake;
 * read() then cuts the bytes into lines, records each in commands_ and passes it to command(),
 * which changes the folders and replies. Folders and allMail_ belong to the server, not to a
 * connection, so what one client changes the others see. A message has a UID within its folder and
 * an id that stays with it when it moves; allMail_ holds the ids.
 */
#include "support/ScriptedImapServer.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

namespace plsr::test {

const QByteArray ScriptedImapServer::Inbox = "INBOX";
const QByteArray ScriptedImapServer::Trash = "[Gmail]/Bin";
const QByteArray ScriptedImapServer::AllMail = "[Gmail]/All Mail";

namespace {

constexpr char kCapabilities[] = "IMAP4rev1 UNSELECT IDLE NAMESPACE QUOTA ID XLIST CHILDREN";
constexpr char kGmailCapabilities[] = " X-GM-EXT-1 MOVE";
constexpr char kMoreCapabilities[] = " COMPRESS=DEFLATE ENABLE CONDSTORE ESEARCH UTF8=ACCEPT LIST-EXTENDED "
                                     "LIST-STATUS LITERAL- SPECIAL-USE APPENDLIMIT=35651584 AUTH=PLAIN";

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "1:3,7" into its UIDs; "*" stands for the largest.
std::set<quint32> uidsOf(const QByteArray& set, quint32 largest) {
    // "*:3" with largest 10 gives 3 to 10, as the ends may come in either order. In an empty
    // folder largest is 0, so "1:*" becomes 0 to 1 and the u != 0 test yields nothing; the same
    // test stops u when it wraps past the highest UID. The size test holds "1:4294967295" to a
    // million entries.
    std::set<quint32> uids;
    for (const QByteArray& part : set.split(',')) {
        const QByteArrayList ends = part.split(':');
        const auto value = [largest](const QByteArray& t) { return t == "*" ? largest : t.toUInt(); };
        quint32 a = value(ends.front());
        quint32 b = value(ends.back());
        if (a > b)
            std::swap(a, b);
        for (quint32 u = a; u != 0 && u <= b && uids.size() < 1000000; ++u)
            uids.insert(u);
    }
    return uids;
}

QByteArray setOf(const std::vector<quint32>& uids) {
    QByteArray out;
    for (const quint32 u : uids)
        out += (out.isEmpty() ? "" : ",") + QByteArray::number(u);
    return out;
}

QByteArray unquoted(QByteArray word) {
    if (word.size() >= 2 && word.startsWith('"') && word.endsWith('"'))
        word = word.mid(1, word.size() - 2);
    return word;
}

} // namespace

class ScriptedImapServer::Listener : public QTcpServer {
public:
    explicit Listener(ScriptedImapServer& owner) : owner_(owner) {}

protected:
    // Overridden because QTcpServer would make a plain QTcpSocket; a QSslSocket serves both plain
    // and TLS connections. The listener is its parent and so deletes it at the latest.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            owner_.accept(socket);
        else
            delete socket;
    }

private:
    ScriptedImapServer& owner_;
};

ScriptedImapServer::ScriptedImapServer(QObject* parent)
    : QObject(parent), server_(std::make_unique<Listener>(*this)) {
    folders_[Inbox].validity = 11;
    folders_[Trash].validity = 22;
}

ScriptedImapServer::~ScriptedImapServer() {
    // The sockets go with the listener; none of their last signals may reach a connection gone.
    for (const auto& c : connections_)
        if (c->socket)
            c->socket->disconnect(this);
    server_.reset();
}

void ScriptedImapServer::addMessages(int count) {
    for (int i = 0; i < count; ++i)
        addMessage("Message " + QByteArray::number(nextId_));
}

void ScriptedImapServer::addMessage(const QByteArray& subject, int daysOld) {
    Folder& inbox = folders_[Inbox];
    Message m{nextId_};
    m.subject = subject;
    const QDateTime date = QDateTime::currentDateTimeUtc().addDays(-daysOld);
    m.header =
        "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
        " +0000\r\nFrom: Ann <ann@example.com>\r\nSubject: " + subject + "\r\nMessage-ID: <" +
        QByteArray::number(nextId_) + "@example.com>\r\n\r\n";
    // The size counts 200 bytes beyond the header, though no body is stored.
    m.size = m.header.size() + 200;
    inbox.messages[inbox.nextUid++] = m;
    allMail_.insert(nextId_++);
}

QByteArrayList ScriptedImapServer::subjects(const QByteArray& folder) const {
    QByteArrayList out;
    if (const auto it = folders_.find(folder); it != folders_.end())
        for (const auto& [uid, m] : it->second.messages)
            out << m.subject;
    return out;
}

QByteArray ScriptedImapServer::fetch(const Folder& folder, const std::set<quint32>& uids) const {
    QByteArray out;
    int seq = 1;
    for (const auto& [uid, m] : folder.messages) {
        if (uids.count(uid))
            out += "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) +
                   " RFC822.SIZE " + QByteArray::number(m.size) +
                   " INTERNALDATE \"01-Jan-2027 10:00:00 +0000\" BODY[HEADER.FIELDS (DATE FROM SUBJECT "
                   "MESSAGE-ID)] {" +
                   QByteArray::number(m.header.size()) + "}\r\n" + m.header + ")\r\n";
        // Counts the messages not asked for too, since a sequence number is a place in the folder:
        // with UIDs 3, 5 and 9, asking for 9 gives "* 3 FETCH (UID 9".
        ++seq;
    }
    return out;
}

// Sends left bytes of 'x' in parts of 64 KiB, each call booking the next through the event loop:
// 150,000 goes as 65,536, 65,536 and 18,928, and the call with 0 left ends it.
void ScriptedImapServer::floodOn(QSslSocket* socket, qsizetype left) {
    // A read at a time, each once the one before has gone: what the client holds grows with
    // what it reads, not with what waits in the kernel.
    if (left <= 0 || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qsizetype part = std::min<qsizetype>(left, 64 * 1024);
    socket->write(QByteArray(part, 'x'));
    // The socket may be deleted before the timer fires; the guard is then null and the flood ends.
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(0, this, [this, guard, left, part] {
        if (guard)
            floodOn(guard, left - part);
    });
}

void ScriptedImapServer::addMessageMarkedElsewhere(const QByteArray& folder) {
    Folder& f = folders_[folder];
    f.messages[f.nextUid++] = Message{nextId_, true};
    allMail_.insert(nextId_++);
}

// What is offered matches what command() takes: without uidplus_ it refuses UID EXPUNGE, without
// gmail_ UID MOVE.
QByteArray ScriptedImapServer::capabilities() const {
    return QByteArray(kCapabilities) + (gmail_ ? kGmailCapabilities : "") + (uidplus_ ? " UIDPLUS" : "") +
           kMoreCapabilities;
}

void ScriptedImapServer::nameTrash(const QByteArray& name) {
    // Re-keying the extracted node keeps the folder's messages, UIDs and validity. The new name
    // must not belong to another folder, as insert() would then not take the node. A connection
    // that selected the old name has to select again.
    auto folder = folders_.extract(trash_);
    folder.key() = name;
    folders_.insert(std::move(folder));
    trash_ = name;
}

void ScriptedImapServer::useCertificate(const QString& certFile, const QString& keyFile) {
    certFile_ = certFile;
    keyFile_ = keyFile;
}

bool ScriptedImapServer::listen() {
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedImapServer::port() const {
    return server_->serverPort();
}

int ScriptedImapServer::count(const QByteArray& folder) const {
    // All Mail is counted from the ids in allMail_, so a message that moves between folders counts
    // once.
    if (folder == AllMail)
        return allMail();
    const auto it = folders_.find(folder);
    return it == folders_.end() ? 0 : int(it->second.messages.size());
}

int ScriptedImapServer::marked(const QByteArray& folder) const {
    const auto it = folders_.find(folder);
    if (it == folders_.end())
        return 0;
    return int(std::count_if(it->second.messages.cbegin(), it->second.messages.cend(),
                             [](const auto& m) { return m.second.deleted; }));
}

void ScriptedImapServer::accept(QSslSocket* socket) {
    // Each Connection is on the heap, so the reference the lambdas capture stays good when the
    // vector grows.
    connections_.push_back(std::make_unique<Connection>());
    Connection& c = *connections_.back();
    c.socket = socket;
    connect(socket, &QSslSocket::readyRead, this, [this, &c] { read(c); });
    connect(socket, &QSslSocket::disconnected, this, [this, &c] {
        // The test keeps open_ from being lowered twice. The socket is in the middle of its own
        // signal, hence deleteLater(), and the null tells read() and write() that it is gone.
        if (c.socket) {
            --open_;
            c.socket->deleteLater();
            c.socket = nullptr;
        }
    });
    // Counted before greet(), which compares open_ with the limit: the new connection is included,
    // so MaxConnections are served and the next is refused.
    ++open_;
    if (!implicitTls_)
        return greet(c);
    // With TLS from the start the greeting waits for the handshake. The key is read as an
    // elliptic-curve one, so a key file of another kind does not load.
    connect(socket, &QSslSocket::encrypted, this, [this, &c] { greet(c); });
    socket->setLocalCertificate(QSslCertificate(fileBytes(certFile_)));
    socket->setPrivateKey(QSslKey(fileBytes(keyFile_), QSsl::Ec));
    socket->startServerEncryption();
}

void ScriptedImapServer::greet(Connection& c) {
    if (open_ > MaxConnections) {
        ++refused_;
        write(c, "* BYE [UNAVAILABLE] Too many simultaneous connections.\r\n");
        c.socket->disconnectFromHost();
        return;
    }
    if (flood_ > 0) {
        // No line end follows, neither here nor in the flood, so the client sees one line that
        // does not finish.
        write(c, "* OK ");
        return floodOn(c.socket, flood_);
    }
    write(c, QByteArray("* OK Gimap ready for requests from 127.0.0.1\r\n"));
}

void ScriptedImapServer::write(Connection& c, const QByteArray& lines) {
    if (c.socket)
        c.socket->write(lines);
}

void ScriptedImapServer::read(Connection& c) {
    if (!c.socket)
        return;
    c.unread += c.socket->readAll();
    qsizetype lf;
    // A read may bring half a command or several: "a1 LIST\r\na2 LO" runs the first and keeps "a2
    // LO" for the next read. The socket is tested each time round because command() can close it.
    while (c.socket && (lf = c.unread.indexOf('\n')) >= 0) {
        QByteArray line = c.unread.left(lf);
        c.unread.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        commands_ << line;
        command(c, line);
    }
}

bool ScriptedImapServer::throttled(const QByteArray& name) {
    // A count of 2 refuses the command twice and lets the third through. UID commands are looked
    // up by both words, such as "UID MOVE".
    auto it = throttles_.find(name);
    if (it == throttles_.end() || it->second == 0)
        return false;
    --it->second;
    return true;
}

QByteArray ScriptedImapServer::expunge(Folder& folder, const QByteArray& name,
                                       const std::set<quint32>* uids) {
    QByteArray out;
    int seq = 1;
    // seq stays put after a removal because the messages behind move up: with the second and third
    // of four marked, the reply says "* 2 EXPUNGE" twice. A null uids takes every marked message.
    for (auto it = folder.messages.begin(); it != folder.messages.end();) {
        if (it->second.deleted && (!uids || uids->count(it->first))) {
            // In INBOX an expunge archives: only the Trash deletes for good.
            if (name == trash_ || !gmail_)
                allMail_.erase(it->second.id);
            out += "* " + QByteArray::number(seq) + " EXPUNGE\r\n";
            it = folder.messages.erase(it);
        } else {
            ++it;
            ++seq;
        }
    }
    return out;
}

// Splits the line into tag, name and arguments, then takes the first branch that fits. Throttling
// comes before the others, so a refused command changes no folder; the commands below the lookup
// of c.selected need a folder selected. "a3 uid store 1:2 +FLAGS.SILENT (\Deleted)" gives the tag
// a3, the name "UID STORE" and "1:2" as the first argument.
void ScriptedImapServer::command(Connection& c, const QByteArray& line) {
    QByteArrayList words = line.split(' ');
    const QByteArray tag = words.value(0);
    QByteArray name = words.value(1).toUpper();
    QByteArrayList args = words.mid(2);
    if (name == "UID" && !args.isEmpty()) {
        name += ' ' + args.takeFirst().toUpper();
    }
    const auto ok = [&](const QByteArray& untagged, const QByteArray& text = "Success") {
        write(c, untagged + tag + " OK " + text + "\r\n");
    };
    if (throttled(name))
        return write(c, tag + " NO [THROTTLED] Slow down\r\n");
    if (name == "CAPABILITY")
        return ok("* CAPABILITY " + capabilities() + "\r\n");
    if (name == "LOGIN") {
        if (unquoted(args.value(0)) == "bob" && unquoted(args.value(1)) == "secret")
            return ok({}, "[CAPABILITY " + capabilities() + "] bob authenticated (Success)");
        return write(c, tag + " NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n");
    }
    if (name == "LOGOUT" && silentAtLogout_)
        return;
    if (name == "LOGOUT") {
        ok("* BYE LOGOUT Requested\r\n", "73 good day (Success)");
        c.socket->disconnectFromHost();
        return;
    }
    if (name == "LIST") {
        const bool plain = std::all_of(trash_.cbegin(), trash_.cend(), [](char ch) {
            return ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\';
        });
        // A name with a quote, a backslash, a control or a non-ASCII byte is sent as a literal
        // instead of in quotes: 5 bytes go as {5}, a line end and the bytes.
        const QByteArray trash =
            plain ? '"' + trash_ + '"' : '{' + QByteArray::number(trash_.size()) + "}\r\n" + trash_;
        return ok("* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
                  "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
                  "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
                  "* LIST (\\HasNoChildren \\Trash) \"/\" " +
                  trash + "\r\n");
    }
    if (name == "SELECT") {
        // Cut from the line, not from args, so that spaces in the folder name survive.
        const QByteArray folder = unquoted(line.mid(line.indexOf(' ', tag.size() + 1) + 1));
        const auto it = folders_.find(folder);
        if (it == folders_.end())
            return write(c, tag + " NO [NONEXISTENT] Unknown Mailbox\r\n");
        c.selected = folder;
        return ok("* FLAGS (\\Answered \\Flagged \\Draft \\Deleted \\Seen)\r\n* OK [UIDVALIDITY " +
                      QByteArray::number(it->second.validity) + "] UIDs valid.\r\n* " +
                      QByteArray::number(it->second.messages.size()) + " EXISTS\r\n",
                  "[READ-WRITE] " + folder + " selected. (Success)");
    }
    const auto selected = folders_.find(c.selected);
    if (selected == folders_.end())
        return write(c, tag + " BAD Command not valid in this state\r\n");
    Folder& folder = selected->second;
    const quint32 largest = folder.messages.empty() ? 0 : folder.messages.rbegin()->first;
    if (name == "UID SEARCH") {
        // ALL, DELETED (the messages marked \Deleted) or SUBJECT "text"; no other criterion.
        const QByteArray criterion = args.value(0).toUpper();
        const bool marked = criterion == "DELETED";
        // The split at spaces is undone here, so a subject of several words is matched whole,
        // without regard to case.
        const QByteArray subject = unquoted(args.mid(1).join(' ')).toLower();
        if (criterion != "ALL" && !marked && criterion != "SUBJECT")
            return write(c, tag + " BAD Could not parse command\r\n");
        QByteArray found = "* SEARCH";
        for (const auto& [uid, m] : folder.messages)
            if (criterion == "ALL" || (marked && m.deleted) ||
                (criterion == "SUBJECT" && m.subject.toLower().contains(subject)))
                found += ' ' + QByteArray::number(uid);
        ok(found + "\r\n");
        // Comes after the reply, so that the message is missing from the search just answered, and
        // happens once, as the flag is cleared.
        if (markedArrival_ && !marked && c.selected == Inbox) {
            markedArrival_ = false;
            addMessageMarkedElsewhere(Inbox);
        }
        return;
    }
    if (name == "UID STORE") {
        // +FLAGS.SILENT (\Deleted) marks, -FLAGS.SILENT (\Deleted) takes the mark back.
        const bool mark = !args.value(1).startsWith('-');
        for (const quint32 uid : uidsOf(args.value(0), largest))
            if (auto it = folder.messages.find(uid); it != folder.messages.end())
                it->second.deleted = mark;
        return ok({});
    }
    if (name == "UID FETCH")
        return ok(fetch(folder, uidsOf(args.value(0), largest)));
    if (name == "UID EXPUNGE" && !uidplus_)
        return write(c, tag + " BAD Unknown command\r\n");
    if (name == "UID MOVE" && !gmail_)
        return write(c, tag + " BAD Unknown command\r\n");
    if (name == "UID EXPUNGE") {
        const std::set<quint32> uids = uidsOf(args.value(0), largest);
        return ok(expunge(folder, c.selected, &uids));
    }
    if (name == "EXPUNGE")
        return ok(expunge(folder, c.selected, nullptr));
    if (name == "UID MOVE") {
        const QByteArray to = unquoted(args.mid(1).join(' '));
        const auto target = folders_.find(to);
        // The loop below adds to one map while it erases from another, so the selected folder is
        // refused as the target.
        if (target == folders_.end() || target == selected)
            return write(c, tag + " NO [TRYCREATE] No folder " + to + " (Failure)\r\n");
        std::vector<quint32> from;
        std::vector<quint32> moved;
        QByteArray expunged;
        int seq = 1;
        const std::set<quint32> uids = uidsOf(args.value(0), largest);
        // allMail_ is left alone, as the copy keeps its id. Moving UIDs 4 and 6 out of 4, 5, 6 to
        // a folder whose nextUid is 1 gives the COPYUID sets 4,6 and 1,2, and the lines "* 1
        // EXPUNGE" and "* 2 EXPUNGE".
        for (auto it = folder.messages.begin(); it != folder.messages.end();) {
            if (uids.count(it->first)) {
                from.push_back(it->first);
                moved.push_back(target->second.nextUid);
                Message copy = it->second;
                copy.deleted = false;
                target->second.messages[target->second.nextUid++] = copy;
                expunged += "* " + QByteArray::number(seq) + " EXPUNGE\r\n";
                it = folder.messages.erase(it);
            } else {
                ++it;
                ++seq;
            }
        }
        // When no UID matches, the answer is still OK, only without COPYUID.
        if (from.empty())
            return ok({}, "No messages moved");
        return ok("* OK [COPYUID " + QByteArray::number(target->second.validity) + ' ' + setOf(from) + ' ' +
                      setOf(moved) + "]\r\n" + expunged,
                  "Success");
    }
    write(c, tag + " BAD Unknown command\r\n");
}

} // namespace plsr::test
