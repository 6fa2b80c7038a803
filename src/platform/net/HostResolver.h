#pragma once
// Where the socket component turns a host name into addresses, and a mail domain into the POP3
// servers its SRV records name. The system resolver (QHostInfo)
// runs the lookup off the window thread, so the window keeps answering meanwhile. Tests put a
// resolver of their own in its place, per component or for the whole program, so that no test
// ever asks the machine's DNS.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace plsr::net {

class HostResolver {
public:
    using Done = std::function<void(const QList<QHostAddress>& addresses)>;

    virtual ~HostResolver() = default;

    // Starts resolving `name`. `done` runs once, from the event loop, with the addresses found
    // (none when the name cannot be resolved); it never runs once `context` is destroyed.
    virtual void lookup(const QString& name, QObject* context, Done done) = 0;

    // An SRV record as the DNS gave it (RFC 2782).
    struct ServiceRecord {
        QString target;
        quint16 port = 0;
        quint16 priority = 0;
        quint16 weight = 0;
    };
    using ServiceDone = std::function<void(const QList<ServiceRecord>& records)>;
    // Starts asking for the SRV records of `name` ("_pop3s._tcp.example.com"). `done` runs as
    // for lookup(), with none when there are none or the DNS did not answer. A resolver that
    // knows no DNS (a test's table) answers none.
    virtual void lookupService(const QString& name, QObject* context, ServiceDone done);

    // The resolver of every component that has none of its own; nullptr restores the system's.
    static std::shared_ptr<HostResolver> programDefault();
    static void setProgramDefault(std::shared_ptr<HostResolver> resolver);
};

// The system's resolver, through QHostInfo, and QDnsLookup for SRV records: from the system's
// name servers, or from the one given (Qt asks it on port 53).
class SystemHostResolver : public HostResolver {
public:
    explicit SystemHostResolver(QHostAddress serviceNameserver = QHostAddress())
        : nameserver_(serviceNameserver) {}

    void lookup(const QString& name, QObject* context, Done done) override;
    void lookupService(const QString& name, QObject* context, ServiceDone done) override;

private:
    QHostAddress nameserver_;
};

} // namespace plsr::net
