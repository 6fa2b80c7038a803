/*
 * Runs host and SRV lookups through Qt's asynchronous classes and hands each result to a callback.
 * A failed lookup arrives as an empty list, just like an answer without records. One replaceable
 * slot holds the shared default resolver.
 */
#include "platform/net/HostResolver.h"

#include <QDnsLookup>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

namespace plsr::net {

namespace {

std::shared_ptr<HostResolver>& programDefaultSlot() {
    static std::shared_ptr<HostResolver> resolver;
    return resolver;
}

} // namespace

std::shared_ptr<HostResolver> HostResolver::programDefault() {
    std::shared_ptr<HostResolver>& slot = programDefaultSlot();
    // Filled on demand, so a slot reset to nullptr gets a new system resolver at the next call.
    if (!slot)
        slot = std::make_shared<SystemHostResolver>();
    return slot;
}

void HostResolver::setProgramDefault(std::shared_ptr<HostResolver> resolver) {
    programDefaultSlot() = std::move(resolver);
}

void HostResolver::lookupService(const QString&, QObject* context, ServiceDone done) {
    // The zero timer defers done until this call has returned.
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
}

void SystemHostResolver::lookupService(const QString& name, QObject* context, ServiceDone done) {
    // Owned by context, so an unfinished lookup is destroyed with it.
    auto* dns = new QDnsLookup(QDnsLookup::SRV, name, context);
    if (!nameserver_.isNull())
        dns->setNameserver(nameserver_);
    QObject::connect(dns, &QDnsLookup::finished, context, [dns, done = std::move(done)] {
        QList<ServiceRecord> records;
        if (dns->error() == QDnsLookup::NoError)
            for (const QDnsServiceRecord& r : dns->serviceRecords())
                records.append({r.target(), r.port(), r.priority(), r.weight()});
        // Deferred because dns is still emitting finished here.
        dns->deleteLater();
        done(records);
    });
    dns->lookup();
}

void SystemHostResolver::lookup(const QString& name, QObject* context, Done done) {
    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

} // namespace plsr::net
