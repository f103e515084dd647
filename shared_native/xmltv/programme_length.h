#pragma once
// A programme whose stop is given and is not after its start has no length:
// bad data, which the guide would otherwise draw as real (the stop-time repair
// stretches it to the next programme). Such programmes are left out of an
// import and counted; a programme without a stop is not one of them and keeps
// its repair. The count is the calling thread's, as an import reads and
// writes its programmes on one thread.
#include <cstdint>

namespace catalog::xmltv {

// `stop` as read: 0 when the programme gives none (or none that reads).
constexpr bool lacks_positive_length(int64_t start, int64_t stop) { return stop >= 1 && stop <= start; }

void count_programme_without_length();
// The count since the last call on this thread, which starts it again.
int64_t take_programmes_without_length();

}  // namespace catalog::xmltv
