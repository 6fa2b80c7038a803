#pragma once
// The settings that shape a clean beyond the account and its credential: how the server is
// reached and how the deletions go. They come from plsr.ini's section "settings", from a named
// account's section, or from plsr-clean's options over either; wherever they come from, they
// reach a request here and nowhere else, so that a setting added once applies to every front end.

#include "clean/CleanRequest.h"
#include "clean/CleanState.h"
#include "clean/ConnectionPolicy.h"
#include "clean/MailProtocol.h"
#include "clean/RoundsMode.h"

#include <QString>

namespace plsr {

struct StandingSettings {
    SecurityMode security = SecurityMode::Auto;
    ProtocolChoice protocol = ProtocolChoice::Auto;
    QString caFile; // empty: the system's authorities only
    PipeliningMode pipelining = PipeliningMode::Auto;
    RoundsMode rounds = RoundsMode::Auto;
    qint32 batchSize = 0; // 0: no limit
    bool download = false;
    QString deletionLog; // empty: no log; the front end keeps it, the engine never sees it

    bool operator==(const StandingSettings&) const = default;
};

// The settings as the window holds them for its cleans.
StandingSettings standingSettingsOf(const CleanState& state);
void keepStandingSettings(CleanState& state, const StandingSettings& settings);

// The request's connection and deletion fields from settings.
void applyStandingSettings(CleanRequest& request, const StandingSettings& settings);

} // namespace plsr
