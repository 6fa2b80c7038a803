#pragma once
// One HTTP/1.1 POST over a socket of its own, read with a bounded memory: the status line and the
// headers are capped, the body (by Content-Length, chunked or until the close) is refused as
// soon as it passes kMaxFormReplyBytes, and the socket reads no further ahead than a small
// buffer, so a reply that does not end stays in the kernel instead of in this process.

#include "oauth2/FormPost.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QAbstractSocket;

namespace plsr {

class FormPostExchange : public QObject {
public:
    // Starts at once; done is called once, from the event loop, unless parent goes first.
    FormPostExchange(const QUrl& address, QByteArray body, QObject* parent,
                     std::function<void(const FormReply&)> done);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { Length, Chunked, UntilClose };

    void send();
    void take();
    bool readHead();
    bool readBody();
    bool readLine(QByteArray& line);
    bool keep(const QByteArray& bytes);
    void closed();
    void ended();
    void failed(const QString& why);
    void finish(FormReply answer);
    QString host() const { return address_.host(); }

    QUrl address_;
    QByteArray request_;
    QAbstractSocket* socket_ = nullptr;
    QTimer deadline_;
    std::function<void(const FormReply&)> done_;

    Stage stage_ = Stage::Head;
    Framing framing_ = Framing::UntilClose;
    QByteArray pending_; // read from the socket, not yet taken apart
    QByteArray body_;
    qint64 left_ = 0; // of the Content-Length, or of the current chunk
    int status_ = 0;
    QByteArray reason_;
};

} // namespace plsr
