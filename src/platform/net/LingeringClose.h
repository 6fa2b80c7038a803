#pragma once
// The end of a connection that the component was told to close: what it had accepted for
// sending still goes out (a QUIT sent just before must reach the server), then the sending side
// is shut and the server's last words are read and dropped, so that the close is an orderly FIN
// and not a reset that could discard the QUIT on its way. All of it in the background, within a
// few seconds; after that the socket is closed whatever is left.

#include "platform/net/NativeSocket.h"
#include "platform/net/SendQueue.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace plsr::net {

class LingeringClose : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraceMs = 5000;

    // Takes over the connected socket and its unsent bytes. The object lives under the
    // application object and deletes itself when the socket is closed.
    static void start(native::Handle socket, SendQueue unsent);

    ~LingeringClose() override;

private:
    LingeringClose(native::Handle socket, SendQueue unsent, QObject* parent);
    void sendRest();
    void readAndDrop();
    void finish();

    native::Handle socket_;
    SendQueue unsent_;
    QSocketNotifier writable_;
    QSocketNotifier readable_;
    QTimer deadline_;
};

} // namespace plsr::net
