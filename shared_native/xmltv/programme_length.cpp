/*
 * Keeps a per-thread tally that each call raises by one and that is zeroed when read.
 */
#include "xmltv/programme_length.h"

namespace catalog::xmltv {

namespace {
thread_local int64_t without_length = 0;
}  // namespace

void count_programme_without_length() { ++without_length; }

int64_t take_programmes_without_length() {
  const int64_t count = without_length;
  without_length = 0;
  return count;
}

}  // namespace catalog::xmltv
