#pragma once
// Guide retention: every guide channel keeps `hours_before` hours of the
// past, except those used by a visible catch-up channel of the content
// store, which keep their longest archive (days) when it reaches further.
// Reads the content store under its lock, channel list by provider, and
// deletes guide events afterwards without holding that lock. Answers the
// number of events deleted; throws when a delete fails.

#include <cstdint>

namespace catalog::content {
class ContentStore;
}

namespace catalog::epg {

class EpgStore;

int32_t run_retention_policy(content::ContentStore& content, EpgStore& store, int32_t hours_before);

}  // namespace catalog::epg
