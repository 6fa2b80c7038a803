#pragma once
// Where the socket component turns a host name into addresses. The system resolver (QHostInfo)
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

    // The resolver of every component that has none of its own; nullptr restores the system's.
    static std::shared_ptr<HostResolver> programDefault();
    static void setProgramDefault(std::shared_ptr<HostResolver> resolver);
};

// The system's resolver, through QHostInfo.
class SystemHostResolver : public HostResolver {
public:
    void lookup(const QString& name, QObject* context, Done done) override;
};

} // namespace plsr::net
