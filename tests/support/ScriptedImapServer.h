#pragma once
// An IMAP server of our own with Gmail's behaviour, for what a real server from Debian will not
// do: an expunge in INBOX only archives (the message stays in "[Gmail]/All Mail"), the Trash is a
// special-use folder named "[Gmail]/Bin", a message is gone for good only once it is expunged
// from there, commands may be answered "NO [THROTTLED]", and at most 15 connections are served
// at once (the 16th is greeted with "* BYE [UNAVAILABLE]"). It listens on 127.0.0.1 at a free port,
// in plain text or with TLS from the first byte, and keeps one mailbox for "bob" / "secret".
// It can also play a server of another kind: one whose expunge deletes (no Gmail extension, no
// MOVE), without UIDPLUS, holding a message another client marked \Deleted (before the clean
// or while it runs). It lists messages by UID FETCH (size and header fields, for a choice), and
// can flood a client with a line that never ends.
//
//     ScriptedImapServer server;
//     server.addMessages(3);
//     QVERIFY(server.listen());
//     ... clean imap://bob@127.0.0.1:<port> ...
//     QCOMPARE(server.allMail(), 0);

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTcpServer>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSslSocket;

namespace plsr::test {

class ScriptedImapServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 15;
    static const QByteArray Inbox;
    static const QByteArray Trash;   // "[Gmail]/Bin"
    static const QByteArray AllMail; // "[Gmail]/All Mail"

    explicit ScriptedImapServer(QObject* parent = nullptr);
    ~ScriptedImapServer() override;

    // Messages with the subjects "Message 1", "Message 2", ...
    void addMessages(int count);
    // One message with this subject, from ann@example.com, dated `daysOld` days ago.
    void addMessage(const QByteArray& subject, int daysOld = 1);
    // The subjects of a folder's messages, in UID order.
    QByteArrayList subjects(const QByteArray& folder) const;
    // Right after the greeting: `bytes` octets of a line that never ends, in reads of 64 KiB,
    // then silence.
    void floodAfterGreeting(qsizetype bytes) { flood_ = bytes; }
    // A message another client marked \Deleted and has not expunged yet.
    void addMessageMarkedElsewhere(const QByteArray& folder);
    // Right after the first UID SEARCH ALL in INBOX is answered, a message arrives there and
    // another client marks it \Deleted: one the clean did not count.
    void markedArrivalAfterSearch() { markedArrival_ = true; }
    // An expunge in INBOX deletes for good, and no Gmail extension or MOVE is listed.
    void speakPlainImap() { gmail_ = false; }
    void withoutUidplus() { uidplus_ = false; }
    // The next `times` commands named `command` ("UID MOVE", "UID EXPUNGE", ...) are answered
    // "NO [THROTTLED]" and change nothing.
    void throttle(const QByteArray& command, int times) { throttles_[command] += times; }
    // The Trash goes by another name, as the server writes it (modified UTF-7, a localised one);
    // LIST sends a name with a byte beyond printable ASCII as a literal.
    void nameTrash(const QByteArray& name);
    // LOGOUT is taken and never answered, and the connection stays open: the client closes it.
    void silentAtLogout() { silentAtLogout_ = true; }
    const QByteArray& trash() const { return trash_; }
    void useCertificate(const QString& certFile, const QString& keyFile);
    void implicitTls() { implicitTls_ = true; }
    bool listen();
    quint16 port() const;

    // Messages in a folder, and messages that exist at all (All Mail: every one not yet deleted
    // for good).
    int count(const QByteArray& folder) const;
    int allMail() const { return int(allMail_.size()); }
    // Messages of a folder marked \Deleted.
    int marked(const QByteArray& folder) const;
    // Every command line received, in order, over all connections.
    const QByteArrayList& commands() const { return commands_; }
    int connectionsRefused() const { return refused_; }

private:
    class Listener;
    struct Message {
        int id;
        bool deleted = false;
        QByteArray subject{};
        QByteArray header{}; // Date, From, Subject and Message-ID, as UID FETCH sends them
        qint64 size = 0;
    };
    struct Folder {
        quint32 validity = 1;
        quint32 nextUid = 1;
        std::map<quint32, Message> messages;
    };
    struct Connection {
        QSslSocket* socket = nullptr;
        QByteArray unread;
        QByteArray selected;
    };

    void accept(QSslSocket* socket);
    void greet(Connection& c);
    void read(Connection& c);
    void command(Connection& c, const QByteArray& line);
    void write(Connection& c, const QByteArray& lines);
    bool throttled(const QByteArray& name);
    QByteArray capabilities() const;
    // Expunges the folder's messages marked \Deleted that are in `uids` (all when empty).
    QByteArray expunge(Folder& folder, const QByteArray& name, const std::set<quint32>* uids);
    QByteArray fetch(const Folder& folder, const std::set<quint32>& uids) const;
    void floodOn(QSslSocket* socket, qsizetype left);

    std::unique_ptr<Listener> server_;
    QString certFile_;
    QString keyFile_;
    bool implicitTls_ = false;
    bool gmail_ = true;
    bool uidplus_ = true;
    bool markedArrival_ = false;
    bool silentAtLogout_ = false;
    QByteArray trash_ = Trash;
    qsizetype flood_ = 0;
    std::map<QByteArray, Folder> folders_;
    std::set<int> allMail_;
    int nextId_ = 1;
    std::map<QByteArray, int> throttles_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int open_ = 0;
    int refused_ = 0;
    QByteArrayList commands_;
};

} // namespace plsr::test
