/*
 * Settles which server a clean uses before it starts. settle() answers from within the call when
 * the request needs no DNS query or cannot go ahead; otherwise it sends the service queries, and
 * answered() finishes once all have replied or the deadline has passed. done_ is set only while a
 * lookup is pending, and the number in lookups_ tells its replies from those of an earlier one.
 */
#include "session/ServerLookup.h"

#include "clean/AccountSplit.h"
#include "clean/ChooseServer.h"
#include "clean/MailProtocol.h"
#include "clean/ProtocolRule.h"
#include "platform/core/TextRules.h"

namespace plsr {
namespace {

QList<SrvRecord> fromDns(const QList<net::HostResolver::ServiceRecord>& records) {
    QList<SrvRecord> converted;
    for (const net::HostResolver::ServiceRecord& r : records)
        converted.append({r.target, r.port, r.priority, r.weight});
    return converted;
}

} // namespace

ServerLookup::ServerLookup(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(DeadlineMs);
    // Zeroing the count lets answered() go ahead with the records that came in time; a reply still
    // missing leaves its list empty.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        waiting_ = 0;
        answered();
    });
}

void ServerLookup::settle(const CleanRequest& request, net::HostResolver& resolver,
                          std::function<void(const QString& domain)> lookingUp,
                          std::function<void(const CleanRequest&)> done) {
    // A lookup still pending is dropped here, and its done is not called.
    cancel();
    const AccountTarget target = accountTarget(request.account, request.protocol, request.security);
    const Account& parts = target.parts;
    // The start of the clean refuses an account or a credential that is missing or wrong, before
    // anything is asked of the network.
    if (request.server || target.account.isEmpty() || parts.error)
        return done(request);
    // The SRV names asked are POP3's: an IMAP server is the table's or the account's as typed.
    if (target.protocol == MailProtocol::Imap) {
        CleanRequest settled = request;
        settled.server = serverBeforeLookup(target, request.port);
        return done(settled);
    }
    // With a blank credential the request goes on without a server, and no query is sent.
    if (!needsServiceLookup(parts) || !request.credential || trimmed(request.credential()).isEmpty()) {
        CleanRequest settled = request;
        if (!needsServiceLookup(parts))
            settled.server = chooseServer(parts, request.port, request.security);
        return done(settled);
    }

    request_ = request;
    done_ = std::move(done);
    answers_ = ServiceAnswers{};
    turn_ = new QObject(this);
    const QStringList names = serviceNames(parts.host);
    // The full count is set before the first query: with two names, the first reply leaves 1 and
    // answered() returns, the second leaves 0 and it finishes.
    waiting_ = qint32(names.size());
    if (lookingUp)
        lookingUp(parts.host);
    deadline_.start();
    const quint64 lookup = ++lookups_;
    // The position in names decides where a reply is stored, so this relies on the order
    // serviceNames() gives: first pop3s, then pop3.
    for (qsizetype i = 0; i < names.size(); ++i)
        resolver.lookupService(names[i], turn_,
                               [this, i, lookup](const QList<net::HostResolver::ServiceRecord>& records) {
                                   if (lookup != lookups_ || !done_)
                                       return; // an answer after the deadline, or for a lookup given up
                                   (i == 0 ? answers_.pop3s : answers_.pop3) = fromDns(records);
                                   --waiting_;
                                   answered();
                               });
}

void ServerLookup::answered() {
    if (waiting_ > 0 || !done_)
        return;
    deadline_.stop();
    ++lookups_;
    // Deleted later, not here, since this may be running inside a reply to a query that was given
    // turn_.
    turn_->deleteLater();
    turn_ = nullptr;
    CleanRequest request = std::move(request_);
    const Account parts = accountTarget(request.account, request.protocol, request.security).parts;
    request.server = chooseServer(parts, request.port, request.security, &answers_);
    // done_ is emptied before the call, so that a callback may start another lookup without losing
    // its done_.
    std::exchange(done_, nullptr)(request);
}

void ServerLookup::cancel() {
    ++lookups_;
    deadline_.stop();
    done_ = nullptr;
    waiting_ = 0;
    delete std::exchange(turn_, nullptr);
}

} // namespace plsr
