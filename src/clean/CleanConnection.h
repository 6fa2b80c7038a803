#pragma once
// What the cleaning engine asks of the socket component and its connection. The program adapts
// the real socket component to this; tests use a fake that records what was sent.
//
// Calls may throw plsr::ESocketError (platform/core/SocketError.h).

#include <QByteArray>
#include <QString>

namespace plsr {

class CleanConnection {
public:
    virtual ~CleanConnection() = default;

    // The component. Setting Host, Address or Port to a different value while the connection is
    // active throws ESocketError and changes nothing. Setting the host name clears any numeric
    // address and the other way round. A numeric address is dotted decimal or IPv6.
    virtual void setHost(const QString& name) = 0;
    virtual void setAddress(const QString& dottedAddress) = 0;
    virtual void setPort(qint32 port) = 0;
    // Starts lookup and connection; progress arrives as lookup, connecting and connect events.
    virtual void open() = 0;
    // Deactivates the component: the connection closes, but bytes already sent still go out.
    virtual void deactivate() = 0;

    // The connection.
    virtual bool connected() const = 0;
    virtual QString remoteAddress() const = 0;
    // All bytes received and not yet taken; empty when nothing is pending.
    virtual QByteArray receiveText() = 0;
    // The most the connection holds unread for receiveText(); past it, it stops reading and the
    // server waits. Whatever the engine is busy with, it gets every byte in the end: bytes that
    // arrived while a handler ran bring a read event once it has returned.
    virtual void limitInput(qint64 bytes) = 0;
    // Sends the bytes; on a connection that is no longer open, sends nothing and reports nothing.
    virtual void sendText(const QByteArray& bytes) = 0;
    // Closes the connection at once; nothing more is sent.
    virtual void closeConnection() = 0;

    // Starts the TLS handshake on the connection made, verified for peerName against the
    // system's trusted certificates and those of caFile. The secured event follows, or a failure
    // that says whether the certificate was not trusted or the handshake failed otherwise.
    virtual void startTls(const QString& peerName, const QString& caFile) = 0;
    // A handshake trusting `caFile` may follow: what it needs can be read meanwhile.
    virtual void prepareTls(const QString& caFile) { (void)caFile; }
    virtual bool secured() const = 0;

    // The connection of a session that follows at once (a check), made while this one awaits its
    // last reply: to the same server, with its TLS handshake for tlsPeer (none when empty, or when
    // TLS comes after the greeting), and its greeting left unread. Nothing is sent on it: the next
    // open() to that server takes it over, or makes a new one where the server has closed it.
    virtual void openAhead(const QString& tlsPeer, const QString& caFile) {
        (void)tlsPeer;
        (void)caFile;
    }
    // A handshake was started on this connection before the engine asked for one (the connection
    // was made ahead).
    virtual bool tlsStarted() const { return secured(); }

    // The reply deadline: armed (or armed again) for timeoutMs while a reply is outstanding, and
    // disarmed when none is. When it passes, the component closes the connection and reports
    // "Asynchronous socket error 10060". How long to wait for which reply is the engine's choice.
    virtual void expectReply(int timeoutMs) = 0;
    virtual void replyArrived() = 0;
};

} // namespace plsr
