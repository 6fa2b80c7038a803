#pragma once
// Name lookups for the tests without DNS: answers from a table of the test's own, later, from the
// event loop, as the system's resolver would; names not in the table cannot be resolved.

#include "platform/net/HostResolver.h"

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace plsr::test {

using Answers = QHash<QString, QList<QHostAddress>>;

class TableResolver : public net::HostResolver {
public:
    explicit TableResolver(Answers answers, bool answering = true)
        : answers_(std::move(answers)), answering_(answering) {}
    // A resolver that never answers, as a lookup that hangs.
    static std::shared_ptr<TableResolver> silent() { return std::make_shared<TableResolver>(Answers(), false); }
    // Every name given, answered with 127.0.0.1.
    static std::shared_ptr<TableResolver> loopback(const QStringList& names) {
        Answers answers;
        for (const QString& name : names)
            answers.insert(name, {QHostAddress(QHostAddress::LocalHost)});
        return std::make_shared<TableResolver>(answers);
    }

    void lookup(const QString& name, QObject* context, Done done) override {
        asked << name;
        if (!answering_)
            return;
        const QList<QHostAddress> addresses = answers_.value(name);
        QTimer::singleShot(0, context, [done = std::move(done), addresses] { done(addresses); });
    }

    // SRV questions go to this resolver when set (one asking a name server of the test's own);
    // else there are no SRV records.
    void lookupService(const QString& name, QObject* context, ServiceDone done) override {
        askedServices << name;
        if (services)
            return services->lookupService(name, context, std::move(done));
        net::HostResolver::lookupService(name, context, std::move(done));
    }

    QStringList asked;
    QStringList askedServices;
    std::shared_ptr<net::HostResolver> services;

private:
    Answers answers_;
    bool answering_;
};

} // namespace plsr::test
