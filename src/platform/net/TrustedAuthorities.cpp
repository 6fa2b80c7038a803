#include "platform/net/TrustedAuthorities.h"

#include "platform/net/CaFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace plsr::net {
namespace {

std::mutex preparedMutex;
std::map<QString, std::shared_future<Trust>>& prepared() {
    static std::map<QString, std::shared_future<Trust>> map;
    return map;
}

// The files of the directories (separated as in PATH) that OpenSSL's lookup reads: those named
// by a certificate's subject hash ("3513523f.0"); each within CaFile's bounds.
QList<QSslCertificate> directoryCertificates(const QString& dirs) {
    static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    QList<QSslCertificate> found;
    for (const QString& dir : dirs.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files | QDir::Readable))
            if (hashed.match(file.fileName()).hasMatch())
                found += readCaFile(file.filePath()).certificates;
    return found;
}

// A variable that names the system's own place (as many systems set them) changes nothing: the
// TLS library finds the system's authorities there by itself.
QString placeNamed(const char* variable, const QStringList& systemPlaces) {
    const QString named = qEnvironmentVariable(variable);
    if (named.isEmpty() || named.contains(QDir::listSeparator()))
        return named; // a list of places is read as given
    const QString real = QFileInfo(named).canonicalFilePath();
    for (const QString& place : systemPlaces)
        if (!real.isEmpty() && real == QFileInfo(place).canonicalFilePath())
            return QString();
    return named;
}

QString certFileNamed() {
    return placeNamed("SSL_CERT_FILE", {QStringLiteral("/usr/lib/ssl/cert.pem"),
                                        QStringLiteral("/etc/ssl/certs/ca-certificates.crt")});
}

QString certDirNamed() {
    return placeNamed("SSL_CERT_DIR",
                      {QStringLiteral("/usr/lib/ssl/certs"), QStringLiteral("/etc/ssl/certs")});
}

// Work under way must not outlive the application: Qt's TLS parts go with it.
void waitForPrepared() {
    std::map<QString, std::shared_future<Trust>> pending;
    {
        const std::lock_guard<std::mutex> lock(preparedMutex);
        pending.swap(prepared());
    }
    for (auto& [file, trust] : pending)
        trust.wait();
}

std::atomic<int> gatheredCount{0};

// OpenSSL looks in a file and in directories: a variable replaces the system's own for the one
// it names, and the system's other still counts (Debian's file and directory hold the same
// authorities).
QList<QSslCertificate> systemAuthorities() {
    ++gatheredCount;
    const QString certFile = certFileNamed();
    const QString certDir = certDirNamed();
    QList<QSslCertificate> authorities;
    if (certFile.isEmpty() || certDir.isEmpty()) {
        // Parsed once a run: the system's list does not change while the program runs.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        authorities = system;
    }
    if (!certFile.isEmpty())
        authorities += readCaFile(certFile).certificates;
    if (!certDir.isEmpty())
        authorities += directoryCertificates(certDir);
    return authorities;
}

} // namespace

Trust trustNow(const QString& caFile) {
    Trust trust;
    if (caFile.isEmpty()) {
        if (certFileNamed().isEmpty() && certDirNamed().isEmpty())
            trust.systemOnDemand = true;
        else
            trust.authorities = systemAuthorities();
        return trust;
    }
    const CaFile ca = readCaFile(caFile);
    trust.problem = ca.problem;
    trust.authorities = ca.certificates;
    trust.systemAfterwards = true;
    return trust;
}

namespace {

// The files whose preparation waits for the event loop (on the thread of the sockets only).
std::set<QString>& awaitingLoad() {
    static std::set<QString> files;
    return files;
}

void startPreparing(const QString& caFile) {
    // The TLS library is loaded here, on the thread of the sockets: Qt makes objects of its own
    // as it loads it, which must not belong to a thread that ends.
    if (!QSslSocket::supportsSsl())
        return;
    if (caFile.isEmpty() && certFileNamed().isEmpty() && certDirNamed().isEmpty())
        return; // nothing to parse
    static const bool waitsAtExit = [] {
        qAddPostRoutine(waitForPrepared);
        return true;
    }();
    (void)waitsAtExit;
    const std::lock_guard<std::mutex> lock(preparedMutex);
    auto& map = prepared();
    if (map.count(caFile) == 0)
        map[caFile] = std::async(std::launch::async, [caFile] { return trustNow(caFile); }).share();
}

} // namespace

void prepareTrust(const QString& caFile) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        startPreparing(caFile);
        return;
    }
    // Loading the TLS library takes milliseconds: from the event loop, it happens once the
    // connection is under way, while the server starts its side of the session.
    if (!awaitingLoad().insert(caFile).second)
        return;
    QTimer::singleShot(0, app, [caFile] {
        if (awaitingLoad().erase(caFile) > 0)
            startPreparing(caFile);
    });
}

Trust trustFor(const QString& caFile) {
    awaitingLoad().erase(caFile); // too late to prepare: the handshake asks now
    std::shared_future<Trust> ready;
    {
        const std::lock_guard<std::mutex> lock(preparedMutex);
        auto& map = prepared();
        const auto it = map.find(caFile);
        if (it != map.end()) {
            ready = it->second;
            map.erase(it); // the next clean reads the file again, as it may have changed
        }
    }
    return ready.valid() ? ready.get() : trustNow(caFile);
}

bool onlyIssuerUnknown(const QList<QSslError>& errors) {
    static const QSet<QSslError::SslError> issuerUnknown{
        QSslError::UnableToGetIssuerCertificate, QSslError::UnableToGetLocalIssuerCertificate,
        QSslError::UnableToVerifyFirstCertificate, QSslError::SelfSignedCertificateInChain,
        QSslError::SelfSignedCertificate};
    return !errors.isEmpty() && std::all_of(errors.begin(), errors.end(), [](const QSslError& e) {
        return issuerUnknown.contains(e.error());
    });
}

QList<QSslError> verifiedBySystem(const QList<QSslCertificate>& chain, const QString& peerName,
                                  const QList<QSslCertificate>& alsoTrusted) {
    if (chain.isEmpty())
        return {QSslError(QSslError::NoPeerCertificate)};
    // The TLS library verifies a chain outside a handshake against the default configuration's
    // authorities only; it is lent them for the call, on the thread of the sockets.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withSystem = before;
    withSystem.setCaCertificates(systemAuthorities() + alsoTrusted);
    QSslConfiguration::setDefaultConfiguration(withSystem);
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    return QSslCertificate::verify(chain, peerName);
}

int systemAuthoritiesGathered() {
    return gatheredCount.load();
}

} // namespace plsr::net
