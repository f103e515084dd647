#pragma once
// Where LibVLC's own messages go.
//
// Without a log callback LibVLC writes its messages to stderr, where a desktop
// session keeps them: they name the media's address (a panel's account and
// password are part of its stream URLs) and, without a sound device, repeat
// many times a second. RouteLibVlcLog gives the instance a callback that
// writes its warnings and errors to the host's log, masked like every host
// line, and only while that log is on; everything else is dropped. The
// sound device's failure is said once and repeats are counted
// (libvlc_log_filter.h). alsa-lib's and libavutil's messages, which would
// otherwise reach stderr on their own, take the same road.
//
// Contract: call once per instance, before it plays; the callback keeps no
// state and may run on any LibVLC thread. Does nothing when the library lacks
// libvlc_log_set.
#include "libvlc_functions.h"

namespace orvel::player {

void RouteLibVlcLog(const LibVlcFunctions& functions, libvlc_instance_t* instance);
// libavutil's messages (LibVLC's decoders) the same way, once per process;
// RouteLibVlcLog calls it.
void RouteLibavLog();

}  // namespace orvel::player
