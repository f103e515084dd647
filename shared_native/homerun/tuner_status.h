#pragma once
// Reading a tuner's "status" value and deriving lock keys from addresses.
// Pure functions, safe on any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::homerun {

struct ParsedTunerStatus {
  std::string channel;
  std::string lock;
  int32_t ss = 0;
  int32_t snq = 0;
  int32_t seq = 0;
  int32_t bps = 0;
  int32_t pps = 0;
  bool locked = false;  // lock is not "none" and bps is at least 1
};

// Reads the space-separated words "ch=... lock=... ss=N snq=N seq=N bps=N
// pps=N" of `value` in any order (other words are ignored; with a repeated
// key the first counts); none when one of them is missing or empty or a
// number is not decimal digits. Numbers beyond 32 bits saturate at INT32_MAX.
std::optional<ParsedTunerStatus> parse_tuner_status(const std::string& value);

// The fourth number of the first dotted quad in `address`; 1 when there is
// none or it does not fit 32 bits. A key of 0 would make the device refuse
// every later set, so an address ending in ".0" also gives 1.
uint32_t lockkey_from_address(const std::string& address);

}  // namespace catalog::homerun
