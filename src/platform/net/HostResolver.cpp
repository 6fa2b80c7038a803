/*
 * Keeps the program-wide resolver in one static slot and passes system lookups to QHostInfo.
 */
#include "platform/net/HostResolver.h"

#include <QHostInfo>

namespace plsr::net {

namespace {

std::shared_ptr<HostResolver>& programDefaultSlot() {
    static std::shared_ptr<HostResolver> resolver;
    return resolver;
}

} // namespace

std::shared_ptr<HostResolver> HostResolver::programDefault() {
    std::shared_ptr<HostResolver>& slot = programDefaultSlot();
    // Filled on demand, so storing nullptr simply makes the next request create a system resolver.
    if (!slot)
        slot = std::make_shared<SystemHostResolver>();
    return slot;
}

void HostResolver::setProgramDefault(std::shared_ptr<HostResolver> resolver) {
    programDefaultSlot() = std::move(resolver);
}

void SystemHostResolver::lookup(const QString& name, QObject* context, Done done) {
    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo& info) {
        // A failed lookup arrives as an empty list, without its cause.
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

} // namespace plsr::net
