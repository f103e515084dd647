#pragma once
// Counts a full-parse fallback of the programme reader in the calling
// thread's import timing record, when one is installed and timing is on.

namespace catalog::xmltv {

void count_programme_fallback();

}  // namespace catalog::xmltv
