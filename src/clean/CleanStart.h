#pragma once
// The start of a clean: the request's account and credential are checked, the account is split
// into user and host, and the connection is opened; its progress shows in the status line until the greeting
// hands over to the dialogue.

#include "clean/CleanRun.h"

namespace plsr {

class CleanStart {
public:
    explicit CleanStart(CleanRun& run) : run_(run) {}

    void onCleanClicked(const CleanRequest& request);
    void onLookup();
    void onConnecting();
    void onConnected();

private:
    CleanRun& run_;
};

} // namespace plsr
