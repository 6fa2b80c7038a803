#include "clean/SecureStart.h"

#include "clean/LoopbackAddress.h"
#include "platform/core/SocketError.h"

namespace plsr {
namespace {

constexpr int kImplicitTlsPort = 995;

} // namespace

bool tlsFromFirstByte(const CleanRun& run) {
    const SecurityMode mode = run.request.security;
    return mode == SecurityMode::Tls ||
           (mode == SecurityMode::Auto && run.state.CleanPort == kImplicitTlsPort);
}

void SecureStart::reset() {
    phase_ = Phase::None;
}

void SecureStart::onConnected() {
    reset();
    if (!tlsFirst())
        return;
    if (!run_.connection.tlsStarted())
        return startHandshake(Phase::Handshake);
    // A connection made ahead is secured already, or on its way: its secured event follows.
    enter(Phase::Handshake);
    run_.window.showStatus(QStringLiteral("Securing connection to ") + run_.state.POPHost);
    run_.connection.expectReply(run_.replyDeadline());
}

void SecureStart::enter(Phase phase) {
    phase_ = phase;
    ticket_ = run_.ticket();
}

void SecureStart::startHandshake(Phase phase) {
    enter(phase);
    run_.window.showStatus(QStringLiteral("Securing connection to ") + run_.state.POPHost);
    run_.connection.startTls(run_.state.POPHost, run_.request.caFile);
    run_.connection.expectReply(run_.replyDeadline()); // the handshake has the reply deadline too
}

void SecureStart::onSecured() {
    if (!active() || (phase_ != Phase::Handshake && phase_ != Phase::StlsHandshake))
        return; // already taken as done (see onReply), or a clean that is over
    run_.connection.replyArrived();
    const Phase was = phase_;
    phase_ = Phase::None;
    if (was == Phase::Handshake)
        run_.connection.expectReply(run_.replyDeadline()); // the greeting, now encrypted
    else
        goOn_();
}

bool SecureStart::afterGreeting() {
    const SecurityMode mode = run_.request.security;
    if (mode == SecurityMode::None || tlsFirst() || run_.connection.secured())
        return false;
    // A later session of the same clean: what the first one's list said of STLS stands.
    if (const std::optional<ServerCapabilities>& known = run_.request.knownCapabilities;
        known && known->beforeLogin) {
        capabilitiesKnown(known->beforeLogin->stls);
        return true;
    }
    enter(Phase::CapaReply);
    run_.window.showStatus(QStringLiteral("CAPA"));
    (void)run_.send(QByteArrayLiteral("CAPA\r\n"));
    return true;
}

bool SecureStart::onReply(const QString& line) {
    switch (phase_) {
    case Phase::CapaReply:
        if (!line.startsWith(u'+')) {
            capabilitiesKnown(false); // CAPA refused: nothing is offered
            return true;
        }
        enter(Phase::CapaList);
        list_.expect([this](const Capabilities& listed) {
            run_.tally.capabilities.beforeLogin = listed;
            capabilitiesKnown(listed.stls);
        });
        return true;
    case Phase::StlsReply:
        if (!line.startsWith(u'+')) {
            notOffered();
            return true;
        }
        // Anything the server sent after its "+OK" came before the handshake, unprotected, and
        // would be taken for the first replies of the secured dialogue: a server that does that
        // is not to be trusted with the login.
        if (run_.framer.holdsBytes()) {
            run_.connection.closeConnection();
            throw ESocketError::notSecured(SecureFailure::HandshakeFailed,
                                           QStringLiteral("The server sent data before the handshake"));
        }
        startHandshake(Phase::StlsHandshake);
        return true;
    case Phase::Handshake:
        // Only a secured connection delivers lines now: the handshake is over, whatever the
        // order its event and the greeting came in, and the greeting is the dialogue's.
        run_.connection.replyArrived();
        phase_ = Phase::None;
        return false;
    case Phase::StlsHandshake: // nothing is awaited: such a line never gets here
    case Phase::CapaList:
    case Phase::None:
        break;
    }
    return false;
}

void SecureStart::capabilitiesKnown(bool stlsListed) {
    if (stlsListed) {
        enter(Phase::StlsReply);
        run_.window.showStatus(QStringLiteral("STLS"));
        (void)run_.send(QByteArrayLiteral("STLS\r\n"));
        return;
    }
    if (run_.request.security == SecurityMode::StartTls)
        return notOffered();
    // Beyond this computer a password in plain text can be read on the way; on loopback (an SSH
    // tunnel, a local server) it cannot, and "auto" logs in as it always did.
    if (!isLoopbackAddress(run_.connection.remoteAddress()))
        return plainTextRefused();
    phase_ = Phase::None;
    goOn_(); // a plain server: the dialogue as it always was
}

void SecureStart::notOffered() {
    phase_ = Phase::None;
    run_.end(run_.outcome(CleanEnd::SecureConnectionNotOffered), &box::SecureNotOffered);
}

void SecureStart::plainTextRefused() {
    phase_ = Phase::None;
    CleanOutcome o = run_.outcome(CleanEnd::SecureConnectionNotOffered);
    o.boxText = box::PlainTextRefused.toString().arg(run_.window.plainTextSwitch());
    run_.end(o, &box::PlainTextRefused);
}

} // namespace plsr
