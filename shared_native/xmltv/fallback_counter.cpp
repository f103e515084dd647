/*
 * Adds one to the active timing record, or does nothing without one.
 */
#include "xmltv/fallback_counter.h"

#include "ingest/xmltv_timing.h"

namespace catalog::xmltv {

void count_programme_fallback() {
  if (auto* record = ingest::active_xmltv_timing()) ++record->programme_fallbacks;
}

}  // namespace catalog::xmltv
