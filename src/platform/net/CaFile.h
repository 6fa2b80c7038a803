#pragma once
// The CAFile setting's certificates, read within bounds: the file is read while the window waits
// for the handshake, so a huge file or a FIFO must not hold it (300 MB once took 150 s and 2 GB).

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace plsr::net {

struct CaFile {
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024; // far more than every public authority

    QList<QSslCertificate> certificates;
    // Why none were taken, for the reason of a certificate that is then not trusted; empty when
    // the file gave its certificates, or when no file was named.
    QString problem;
};

// PEM certificates from a regular file of at most CaFile::kMaxBytes; an empty path names none.
CaFile readCaFile(const QString& path);

} // namespace plsr::net
