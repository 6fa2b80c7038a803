#pragma once
// The end of a connection that the component was told to close: what it had accepted for
// sending still goes out (a QUIT sent just before must reach the server), then the sending side
// is shut and the server's last words are read and dropped, so that the close is an orderly FIN
// and not a reset that could discard the QUIT on its way. All of it in the background, within a
// few seconds; after that the connection is dropped whatever is left.

#include <QObject>
#include <QTimer>

class QSslSocket;

namespace plsr::net {

class LingeringClose : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraceMs = 5000;

    // Takes over the connection. The object lives under the application object and deletes
    // itself, and the connection, when the server has closed or the grace time is over.
    static void start(QSslSocket* link);

private:
    LingeringClose(QSslSocket* link, QObject* parent);
    void sendRest();
    void finish();

    QSslSocket* link_;
    bool shut_ = false;
    bool done_ = false;
    QTimer deadline_;
};

} // namespace plsr::net
