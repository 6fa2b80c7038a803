/*
 * Makes a throwaway certificate authority and two server certificates signed by it, by running the
 * openssl command line tool. make() has to come first: it sets the folder and the program that the
 * other methods rely on, creates the authority, then calls makeServer() for each server. Every
 * openssl call goes through run(), and the first step that fails leaves its reason in error_ and
 * stops the rest.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace plsr::test {

namespace {

// Elliptic-curve keys: made in milliseconds, where RSA keys would take a good part of a second.
const QStringList kNewKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

QString baseName(TestCertificates::Server server) {
    return server == TestCertificates::Pop ? QStringLiteral("pop") : QStringLiteral("other");
}

} // namespace

QString TestCertificates::cert(Server server) const {
    return folder_ + QLatin1Char('/') + baseName(server) + QStringLiteral(".pem");
}

QString TestCertificates::key(Server server) const {
    return folder_ + QLatin1Char('/') + baseName(server) + QStringLiteral(".key");
}

// Runs openssl inside folder_, so bare names such as ca.key and pop.csr land there.
bool TestCertificates::run(const QStringList& arguments) {
    QProcess p;
    p.setProgram(openssl_);
    p.setArguments(arguments);
    p.setWorkingDirectory(folder_);
    // openssl reports its errors on stderr; merged, they end up in the message below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    // waitForFinished() is also false when the program could not be started or is still running
    // after 30 seconds.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1 failed: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// Works in two steps: a new key with a signing request, then the authority's signature on that
// request. The extensions go through a file because x509 -req takes them from there, not from the
// request.
bool TestCertificates::makeServer(Server server, const QString& name, const QString& altNames) {
    const QString base = baseName(server);
    const QString ext = folder_ + QLatin1Char('/') + base + QStringLiteral(".ext");
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly) ||
        extFile.write(QStringLiteral("basicConstraints=CA:FALSE\n"
                                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "subjectAltName=%1\n")
                          .arg(altNames)
                          .toLatin1()) < 0) {
        error_ = QStringLiteral("cannot write ") + ext;
        return false;
    }
    // Closing flushes the buffered text to disk; openssl would otherwise read an empty or partial
    // file.
    extFile.close();
    return run(QStringList{QStringLiteral("req")} + kNewKey +
               QStringList{QStringLiteral("-keyout"), key(server), QStringLiteral("-out"), base + QStringLiteral(".csr"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=") + name}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("7"),
                QStringLiteral("-extfile"), ext, QStringLiteral("-out"), cert(server)});
}

// The folder must exist already and be an absolute path: key() and cert() put it in front of their
// names, while openssl already runs inside it, so a relative "certs" would be looked up as
// certs/certs.
bool TestCertificates::make(const QString& folder) {
    folder_ = folder;
    openssl_ = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl_.isEmpty()) {
        error_ = QStringLiteral("openssl not found: install the openssl package (scripts/setup does)");
        return false;
    }
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
               QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), caFile(),
                           QStringLiteral("-days"), QStringLiteral("7"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Pelsaran Test CA"), QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           makeServer(Pop, QString::fromLatin1(kPopHost),
                      QStringLiteral("DNS:%1,IP:127.0.0.1").arg(QString::fromLatin1(kPopHost))) &&
           makeServer(Other, QString::fromLatin1(kOtherHost),
                      QStringLiteral("DNS:%1").arg(QString::fromLatin1(kOtherHost)));
}

} // namespace plsr::test
