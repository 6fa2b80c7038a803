#pragma once
// Securing the connection before the dialogue logs in. With TLS from the first byte the handshake
// runs as soon as the connection is made and the greeting comes encrypted. Otherwise, after the
// greeting, CAPA asks whether the server offers STLS; if it does, STLS and the handshake follow
// and the dialogue goes on with HELO (the server sends no second greeting). Nothing of the account
// is sent before TLS is up when TLS was asked for or offered, and a server that offers STLS and
// then fails it never gets a plain-text login. With "auto", a server that offers no TLS at all
// gets a plain-text login only when it is this computer itself; "none" is the way to allow one
// elsewhere.

#include "clean/CapabilityList.h"
#include "clean/CleanRun.h"

#include <QByteArray>
#include <functional>

namespace plsr {

// TLS from the first byte (a POP3S port, or asked for): the handshake right after connecting.
bool tlsFromFirstByte(const CleanRun& run);

class SecureStart {
public:
    // `goOn` sends HELO: the dialogue's step after the greeting, plain or secured. The list that
    // answers CAPA is read by `list`, the dialogue's.
    SecureStart(CleanRun& run, CapabilityList& list, std::function<void()> goOn)
        : run_(run), list_(list), goOn_(std::move(goOn)) {}

    // The connection is made: starts the handshake when TLS comes first.
    void onConnected();
    // The greeting has been shown. True when this takes over (CAPA sent); false when the
    // dialogue goes straight on with HELO.
    bool afterGreeting();
    // Whether the reply lines belong here rather than to the dialogue's steps.
    bool active() const { return phase_ != Phase::None && run_.isCurrent(ticket_); }
    // A reply line while active: the answer to CAPA or STLS. False when the line is the
    // dialogue's after all (the greeting that a secured connection delivered before its event).
    bool onReply(const QString& line);
    // The handshake is done.
    void onSecured();
    // A new clean, or the end of one.
    void reset();

private:
    enum class Phase { None, Handshake, CapaReply, CapaList, StlsReply, StlsHandshake };

    bool tlsFirst() const { return tlsFromFirstByte(run_); }
    void enter(Phase phase);
    void startHandshake(Phase phase);
    // CAPA answered (or refused): STLS when offered, otherwise plain or the end.
    void capabilitiesKnown(bool stlsListed);
    void notOffered();
    void plainTextRefused();

    CleanRun& run_;
    CapabilityList& list_;
    std::function<void()> goOn_;
    Phase phase_ = Phase::None;
    CleanRun::Ticket ticket_ = 0; // the clean the phase belongs to
};

} // namespace plsr
