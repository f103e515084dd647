#pragma once
// Levels of a UI log line forwarded into the core's log; a level crosses the
// table as its position (0..3).
#include <cstdint>

#include <QString>

namespace zenthra {

enum class VykLogLevel : int32_t { debug = 0, info = 1, warn = 2, error = 3 };

inline QString toString(VykLogLevel level) {
  switch (level) {
    case VykLogLevel::debug: return QStringLiteral("VykLogLevel.debug");
    case VykLogLevel::info: return QStringLiteral("VykLogLevel.info");
    case VykLogLevel::warn: return QStringLiteral("VykLogLevel.warn");
    case VykLogLevel::error: return QStringLiteral("VykLogLevel.error");
  }
  return QStringLiteral("VykLogLevel.info");
}

}  // namespace zenthra
