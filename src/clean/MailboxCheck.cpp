#include "clean/MailboxCheck.h"

#include <utility>

namespace plsr {

bool MailboxCheck::uidlListed() const {
    // The list after the login speaks for this user; the one before it only where there is no other.
    const ServerCapabilities& caps = run_.tally.capabilities;
    if (caps.afterLogin)
        return caps.afterLogin->uidl;
    return caps.beforeLogin && caps.beforeLogin->uidl;
}

void MailboxCheck::afterStat(qint32 count, bool uidlSent) {
    count_ = count;
    if (count == 0 || !uidlListed())
        return done();
    run_.state.Step = AwaitUidlReply;
    if (!uidlSent)
        (void)run_.send(QByteArrayLiteral("UIDL\r\n"));
}

void MailboxCheck::listIds(qint32 count, std::function<void()> listed) {
    listed_ = std::move(listed);
    uidls_.keepByNumber(true);
    afterStat(count);
}

void MailboxCheck::onUidlReply(const QString& reply) {
    if (!reply.startsWith(u'+'))
        return done(); // the figures alone must do
    uidls_.expect(count_, [this](const std::optional<UidlHashes>& listed) {
        if (!listed_)
            run_.tally.listed = listed; // none: the figures alone must do
        done();
    });
}

void MailboxCheck::done() {
    if (listed_)
        return std::exchange(listed_, nullptr)();
    run_.end(run_.outcome(CleanEnd::Counted));
}

} // namespace plsr
