#pragma once
// A POP3 server that plays a script, for tests that need a real TCP peer on the loopback
// interface: the socket component's own tests, and the engine driven through the real socket.
// It listens on 127.0.0.1 at a free port and plays the same script, from its first step, to
// every client that connects; each connection is a session with its own record of what the
// client sent.
//
//     ScriptedPop3Server server;
//     server.send("+OK ready").expectLine("USER bob").send("+OK").closeNormally();
//     QVERIFY(server.listen());
//     ... connect to server.address() at server.port() and talk ...
//     QVERIFY(server.waitForScriptEnd());
//     QVERIFY2(server.mismatches().isEmpty(), qPrintable(server.mismatches().join('\n')));
//     QCOMPARE(server.received(), "USER bob\r\n");
//
// The steps, played in order; the script is built before the first client connects:
//   send(line)            the line and CR LF, in one write
//   sendRaw(pieces, ms)   each piece as it is (no CR LF added) in a write of its own, with a
//                         pause of ms between pieces, so that the client gets them as separate
//                         reads (with no pause they may arrive together)
//   expectLine(line)      waits for the client's next line and compares it without its line end;
//                         a different line is recorded in mismatches() and the script stops
//   waitForLine()         waits for the client's next line, whatever it holds
//   waitForBytes(n)       waits until the client has sent n more bytes
//   pause(ms)             waits, reading what the client sends meanwhile
//   closeNormally()       closes after what was sent (FIN); the script ends
//   reset()               closes with a reset (SO_LINGER 0, then close: RST); the script ends
//   stall()               the script ends, the connection stays open: the client is read and
//                         recorded but never answered (also what happens after the last step)
//   startTls()            the server's side of a TLS handshake, with the certificate given to
//                         useCertificate(); the script goes on once it is done (STLS)
//   flood(n)              n bytes of "+OK flood" lines, written as fast as the client takes
//                         them, never more than 256 KiB ahead of it (so that the server's own
//                         memory stays small); the script goes on once all are written
//   nextSession()         the steps after it are the script of the next session; the sessions past
//                         the last script play the last one again
// With implicitTls() every session begins with that handshake (a POP3S port). What the client sends
// over TLS is recorded decrypted.
// Lines and bytes the steps wait for are taken in order from what the client sent; whatever
// arrives is also kept whole in received().

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <memory>
#include <vector>

namespace plsr::test {

class ScriptedPop3Server : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWaitMs = 5000;

    explicit ScriptedPop3Server(QObject* parent = nullptr);
    ~ScriptedPop3Server() override;

    ScriptedPop3Server& send(const QByteArray& line);
    ScriptedPop3Server& sendRaw(const QByteArrayList& pieces, int pauseMs = 0);
    ScriptedPop3Server& expectLine(const QByteArray& line);
    ScriptedPop3Server& waitForLine();
    ScriptedPop3Server& waitForBytes(qint64 count);
    ScriptedPop3Server& pause(int ms);
    ScriptedPop3Server& closeNormally();
    ScriptedPop3Server& reset();
    ScriptedPop3Server& stall();
    ScriptedPop3Server& startTls();
    ScriptedPop3Server& flood(qint64 bytes);
    ScriptedPop3Server& nextSession();

    // The certificate and key (PEM files) the server shows in a handshake.
    void useCertificate(const QString& certFile, const QString& keyFile);
    void implicitTls() { implicitTls_ = true; }

    // Starts listening on 127.0.0.1 (or another loopback address, such as ::1) at a port the
    // system chooses.
    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    QHostAddress address() const;
    quint16 port() const;

    // Sessions are numbered from 0 in the order the clients connected.
    int sessionCount() const { return static_cast<int>(sessions_.size()); }
    // Every byte the client of that session sent so far; empty for a session not (yet) there.
    QByteArray received(int session = 0) const;
    // The same bytes as the server's socket delivered them, one entry a read: what the client
    // wrote at once, and what it wrote only after a reply.
    QByteArrayList chunks(int session = 0) const;
    // The script has played to its end (or stopped at a mismatch) for that session.
    bool scriptEnded(int session = 0) const;
    // The client closed its side of the connection, normally or with a reset.
    bool clientClosed(int session = 0) const;
    // How many bytes that session's flood() steps have written so far.
    qint64 flooded(int session = 0) const;
    // Everything that differed from an expectLine(), one text per mismatch.
    QStringList mismatches() const { return mismatches_; }

    // These wait while running the event loop; false when the time runs out.
    bool waitForSessions(int count, int timeoutMs = kDefaultWaitMs) const;
    bool waitForScriptEnd(int session = 0, int timeoutMs = kDefaultWaitMs) const;
    bool waitForClientClose(int session = 0, int timeoutMs = kDefaultWaitMs) const;
    bool waitForReceived(const QByteArray& bytes, int session = 0, int timeoutMs = kDefaultWaitMs) const;

    // Outside the script, at once: send bytes as they are, close or reset that session's connection.
    void sendNow(const QByteArray& bytes, int session = 0);
    void closeNow(int session = 0);
    void resetNow(int session = 0);

signals:
    void sessionStarted(int session);
    void scriptFinished(int session);
    void clientDisconnected(int session);

private:
    class Session;
    struct Step {
        enum class Kind {
            Send,
            ExpectLine,
            WaitForLine,
            WaitForBytes,
            Pause,
            Close,
            Reset,
            Stall,
            StartTls,
            Flood,
            NextSession
        };
        Kind kind;
        QByteArray bytes;
        qint64 count = 0;
    };

    ScriptedPop3Server& add(Step step);
    // Where that session's script begins.
    std::size_t scriptStart(int session) const;
    void acceptClients();
    void recordMismatch(int session, const QByteArray& expected, const QByteArray& got);
    const Session* session(int index) const;
    Session* session(int index);

    class Listener;

    std::unique_ptr<Listener> server_;
    QString certFile_;
    QString keyFile_;
    bool implicitTls_ = false;
    std::vector<Step> script_;
    std::vector<std::unique_ptr<Session>> sessions_;
    QStringList mismatches_;
};

} // namespace plsr::test
