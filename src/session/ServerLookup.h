#pragma once
// The one place where a clean's server is settled, at its start, for every front end: an
// account that leaves its server to the domain's SRV records gets them asked for here (both
// names at once), any other is settled from the account and the built-in table at once, and the
// request then carries the server chosen, for its first session and every later one (the
// provider's login delay, for one, is known to the rounds from the start). The lookup never reaches past the
// socket component's resolver, so a test's resolver answers it too.

#include "clean/CleanRequest.h"
#include "platform/net/HostResolver.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace plsr {

class ServerLookup : public QObject {
public:
    // A DNS that does not answer in this time has no SRV records for the clean.
    static constexpr int DeadlineMs = 5000;

    explicit ServerLookup(QObject* parent = nullptr);

    // `done` gets the request with its server: at once when no SRV record need be asked for,
    // else later from the event loop, after `lookingUp` was told the domain. Not called once
    // cancel() has run.
    void settle(const CleanRequest& request, net::HostResolver& resolver,
                std::function<void(const QString& domain)> lookingUp,
                std::function<void(const CleanRequest&)> done);
    bool underWay() const { return static_cast<bool>(done_); }
    void cancel();

private:
    void answered();

    CleanRequest request_;
    std::function<void(const CleanRequest&)> done_;
    ServiceAnswers answers_;
    qint32 waiting_ = 0;
    QTimer deadline_;
    QObject* turn_ = nullptr; // the answers of one lookup arrive in its name
    quint64 lookups_ = 0;     // changes when the lookup under way is over
};

} // namespace plsr
