#include "xmltv/fallback_counter.h"

namespace catalog::xmltv {

void count_programme_fallback() {}

}  // namespace catalog::xmltv
