#pragma once
// The engine wired to a window and a connection that check every call against what a POP3
// client may do (see fuzz_dialogue.cpp for the invariants), with a server played from the
// fuzzer's input.

#include "clean/CleanEngine.h"
#include "clean/SaslResponse.h"
#include "clean/WindowRequest.h"
#include "platform/core/SocketError.h"
#include "platform/core/TextRules.h"
#include "support/FakeConnection.h"

#include <QByteArrayList>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace fuzz {

using namespace plsr;

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// PLSR_FUZZ_TRACE=1 with one input prints the conversation, to turn a finding into a test.
inline void trace(const char* who, const QByteArray& bytes) {
    static const bool tracing = std::getenv("PLSR_FUZZ_TRACE") != nullptr;
    if (tracing)
        std::fprintf(stderr, "%s %s\n", who, bytes.toPercentEncoding(" +-@.:$'").constData());
}

inline const QString Password = QStringLiteral("Pw-7f3a9c1e5b2d");

// The tests' fake connection, checking what the engine asks of it, whichever protocol it speaks;
// each harness says what its server makes of the bytes sent.
class CheckedConnection : public test::FakeConnection {
public:
    CheckedConnection() { keepRecord = false; }
    void startTls(const QString& peerName, const QString& caFile) override {
        check(isConnected, "TLS starts on an open connection");
        check(!tlsStarted, "one handshake a connection");
        FakeConnection::startTls(peerName, caFile);
    }
    void expectReply(int timeoutMs) override {
        check(timeoutMs > 0, "a reply deadline in the future");
        FakeConnection::expectReply(timeoutMs);
    }
};

// What the socket does on its own, the same under either protocol (kinds 2 to 7 of a harness's
// server events): the server closes, the socket fails, a read notification that finds nothing,
// the handshake ends or fails. Other kinds are the harness's own and do nothing here.
inline void socketEvent(int kind, FuzzedDataProvider& in, CheckedConnection& connection,
                        CleanEngine& engine) {
    switch (kind) {
    case 2:
        if (connection.isConnected) {
            trace("--", "server closes");
            connection.serverCloses();
        }
        break;
    case 3:
        trace("--", "socket failure");
        connection.fails(ESocketError::asynchronous(in.PickValueInArray(
            {wsa::ConnectionReset, wsa::TimedOut, wsa::ConnectionRefused, wsa::NetworkUnreachable})));
        break;
    case 4:
        engine.wsSockRead(); // a notification that finds nothing
        break;
    case 5:
    case 6:
        if (connection.tlsStarted && !connection.isSecured && connection.isConnected) {
            trace("--", "secured");
            connection.handshakeDone();
        }
        break;
    case 7:
        if (connection.tlsStarted && !connection.isSecured) {
            trace("--", "handshake fails");
            connection.fails(ESocketError::notSecured(in.ConsumeBool() ? SecureFailure::Untrusted
                                                                       : SecureFailure::HandshakeFailed,
                                                      QStringLiteral("unknown issuer")));
        }
        break;
    default:
        break;
    }
}

class Harness;

class Window : public CleanWindow {
public:
    explicit Window(Harness& h) : h_(h) {}
    void showStatus(const QString& text) override;
    void clearStatus() override {}
    void setCleanEnabled(bool on) override { enabled = on; }
    QString accountText() const override { return account; }
    QString passwordText() const override { return password; }
    void focusPassword() override {}
    bool confirmChecked() const override { return confirm; }
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    bool askConfirmation(const QString& text) override;
    void cleanEnded(const CleanOutcome& outcome) override;
    void showProgress(qint32 done, qint32 total) override {
        check(total >= 0 && done >= 0 && (total == 0 || done <= total), "progress within its total");
    }

    QString account = QStringLiteral("bob@mailhost");
    QString password = QLatin1Char(' ') + Password;
    bool confirm = true;
    bool enabled = true;

private:
    Harness& h_;
};

class Connection : public CheckedConnection {
public:
    explicit Connection(Harness& h) : h_(h) {}
    void sendText(const QByteArray& bytes) override;

private:
    Harness& h_;
};

class Harness {
public:
    explicit Harness(FuzzedDataProvider& provider) : in(provider) { connection.routeTo(engine); }

    FuzzedDataProvider& in;
    CleanState state;
    Window window{*this};
    Connection connection{*this};
    CleanEngine engine{state, window, connection};
    bool checkPassword = true; // off when the password is the fuzzer's, or the server sent it
    // The password field's text goes as an OAuth2 token (SASL) rather than by USER and PASS.
    bool tokenLogin = false;

    void startClean();
    void serverEvent(int kind);
    void duringBox(); // boxes run a nested event loop: the server may go on meanwhile
    void afterEveryCall() const;
    void seen(const QString& text) const;
    void onSend(const QByteArray& bytes);
    void onCommand(const QByteArray& command);
    void onGoAhead();
    void onBox(const QString& text);
    void onEnded(const CleanOutcome& outcome);

private:
    void deliver(const QByteArray& bytes);
    QByteArray likelyReply();
    // The token's response as either mechanism may send it: it shows nowhere either.
    bool holdsToken(const QString& text) const;
    bool plainLoginAllowed() const;

    int boxDepth_ = 0;
    // This connection's story.
    QByteArrayList lines_; // the server's complete lines, line ends cut
    QByteArray partial_;
    qsizetype capaAt_ = -1; // the line that answers CAPA
    bool userSent_ = false;
    bool authSent_ = false; // AUTH went out: a token's response may follow
    bool quitSent_ = false;
    bool goAhead_ = false;
    qint32 lastDele_ = 0;
    qsizetype linesAtFirstDele_ = 0;
    qsizetype linesAtQuit_ = -1;
    bool successShown_ = false;
    int started_ = 0; // cleans begun by a press of the button
    int ended_ = 0;   // ways out reported
};

} // namespace fuzz
