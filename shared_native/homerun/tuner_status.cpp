#include "homerun/tuner_status.h"

#include <limits>
#include <regex>

namespace catalog::homerun {

namespace {

// The digits of a regex group (\d+ only) as a non-negative number, saturated.
int64_t saturated_number(const std::string& digits, int64_t limit) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > limit) return limit + 1;
  }
  return value;
}

int32_t status_number(const std::string& digits) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = saturated_number(digits, kMax);
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

}  // namespace

std::optional<ParsedTunerStatus> parse_tuner_status(const std::string& value) {
  static const std::regex pattern(
      R"(ch=([\da-zA-Z:]+)\s+lock=([\da-zA-Z]+)\s+ss=(\d+)\s+snq=(\d+)\s+seq=(\d+)\s+bps=(\d+)\s+pps=(\d+))");
  std::smatch match;
  if (!std::regex_search(value, match, pattern)) return std::nullopt;
  ParsedTunerStatus status;
  status.channel = match[1].str();
  status.lock = match[2].str();
  status.ss = status_number(match[3].str());
  status.snq = status_number(match[4].str());
  status.seq = status_number(match[5].str());
  status.bps = status_number(match[6].str());
  status.pps = status_number(match[7].str());
  status.locked = status.lock != "none" && status.bps >= 1;
  return status;
}

uint32_t lockkey_from_address(const std::string& address) {
  static const std::regex pattern(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
  std::smatch match;
  if (!std::regex_search(address, match, pattern)) return 1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t key = saturated_number(match[4].str(), kMax);
  if (key > kMax || key == 0) return 1;
  return static_cast<uint32_t>(key);
}

}  // namespace catalog::homerun
