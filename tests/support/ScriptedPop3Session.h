#pragma once
// The scripted server's inner parts: the listener that makes every connection a QSslSocket, plain
// until a handshake is asked for, and one client's session, which plays the script on it.

#include "support/ScriptedPop3Server.h"

#include <QSslSocket>
#include <QTcpServer>

namespace plsr::test {

class ScriptedPop3Server::Listener : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override;
};

// One client's connection and how far its script has got.
class ScriptedPop3Server::Session : public QObject {
public:
    Session(ScriptedPop3Server& server, int index, QSslSocket* socket);

    const QByteArray& received() const { return received_; }
    const QByteArrayList& chunks() const { return chunks_; }
    bool scriptEnded() const { return ended_; }
    bool clientClosed() const { return clientClosed_; }
    qint64 flooded() const { return flooded_; }

    // An implicit-TLS session: the handshake comes before the first step.
    void startImplicitTls();
    void play();
    void playSteps();
    void sendNow(const QByteArray& bytes);
    void closeNormally();
    void reset();

private:
    // Plays one step; false when it must wait for the client.
    bool playStep(const Step& step);
    // The line step: false while no whole line is there.
    bool takeLine(const Step& step);
    void startHandshake();
    // Writes more of the flood step while the client keeps up; true once all of it is written.
    bool floodOn(const Step& step);
    void end();
    void noteClientClose();

    ScriptedPop3Server& server_;
    const int index_;
    QSslSocket* socket_;
    QByteArray received_;
    QByteArrayList chunks_;
    QByteArray unread_;
    std::size_t next_ = 0;
    bool pausing_ = false;
    bool playing_ = false;
    bool handshaking_ = false;
    bool implicit_ = false;
    bool ended_ = false;
    bool closedByUs_ = false;
    bool clientClosed_ = false;
    qint64 flooded_ = 0;
    qint64 floodStepWritten_ = 0;
};

} // namespace plsr::test
