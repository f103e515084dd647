#pragma once
// A test's clock convention in place of the desktop locale's, for its scope.
#include "utils/clock_text.h"

namespace app::testing {

class ClockConventionScope {
 public:
  explicit ClockConventionScope(ClockConvention convention) { overrideClockConventionForTests(convention); }
  ~ClockConventionScope() { overrideClockConventionForTests(std::nullopt); }
  ClockConventionScope(const ClockConventionScope&) = delete;
  ClockConventionScope& operator=(const ClockConventionScope&) = delete;
};

}  // namespace app::testing
