#pragma once
// Whether a clean that the server confirmed is checked, from the read-only setting "Rounds".

namespace plsr {

enum class RoundsMode {
    Auto, // after QUIT's "+", log in again to see the mailbox empty, and delete what is left in rounds
    Off,  // one session: QUIT's "+" is the end
};

} // namespace plsr
