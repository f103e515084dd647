#pragma once
// The upstream URL of a catalogue movie or episode for the player paths
// "/movie/<provider>/<id>" and "/series/<provider>/<episode id>": the stored
// stream URL for an "m3u" provider, the panel address built from the
// provider's server and account for an "xtream" provider (a movie with its
// row's container extension, an episode as ".mp4" since episodes are not
// stored). Empty when nothing is known.
//
// Opens a short-lived content store on `db_path` for the call; any thread.

#include <cstdint>
#include <string>

namespace vp {

std::string catalog_media_url(const std::string& db_path, const std::string& kind, int64_t provider_id,
                              int64_t stream_id);

// The stored stream URL of a live channel ("/live/<provider>/<channel>" and
// the live-session start of the table); empty when the channel is unknown or
// no database is configured.
std::string catalog_channel_url(const std::string& db_path, int64_t provider_id, int64_t channel_id);

}  // namespace vp
