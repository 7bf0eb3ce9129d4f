#pragma once
// The names a running viewer's hand-over receivers listen under, in a header of their own so that
// the launcher (which links no Qt) finds them too.

namespace hand_over {

// The hidden receivers of a running instance (the always-on one, and the one that exists only in
// single-window mode).
constexpr const char* kAlwaysReceiverName = "IPC-2FF8B16C98D54B499063C7F270264781_Always";
constexpr const char* kSingleWindowReceiverName = "43AF68E358C97DCF97C45EA164F";

}  // namespace hand_over
