#include "platform/net/CaFile.h"

#include <QFile>
#include <QFileInfo>

namespace plsr::net {

CaFile readCaFile(const QString& path) {
    CaFile ca;
    if (path.isEmpty())
        return ca;
    const QString unread = QStringLiteral("no certificate could be read from %1").arg(path);
    // Looked at before opening: opening a FIFO would wait for its writer.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        ca.problem = QStringLiteral("%1 is not a regular file and was not read").arg(path);
        return ca;
    }
    const QString tooLarge = QStringLiteral("%1 is larger than 10 MiB and was not read").arg(path);
    if (info.size() > CaFile::kMaxBytes) {
        ca.problem = tooLarge;
        return ca;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ca.problem = unread;
        return ca;
    }
    // Read to the bound, not to the size seen above: the file may have grown since.
    const QByteArray pem = file.read(CaFile::kMaxBytes + 1);
    if (pem.size() > CaFile::kMaxBytes) {
        ca.problem = tooLarge;
        return ca;
    }
    ca.certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (ca.certificates.isEmpty())
        ca.problem = unread;
    return ca;
}

} // namespace plsr::net
