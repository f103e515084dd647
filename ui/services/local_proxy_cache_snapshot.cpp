/*
 * Turns the proxy's JSON cache report into byte spans and sums them into a cached size and
 * fraction. Reading is strict: missing or null entries are tolerated at the top level, while a
 * wrong type raises before a snapshot is returned. The sums take the spans as they come and expect
 * them not to overlap.
 */
#include "services/local_proxy_cache_snapshot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <QJsonArray>
#include <QJsonValue>

namespace app {
namespace {

// An integral JSON number; anything else raises.
int64_t integerOf(const QJsonValue& value, const char* key) {
  const double number = value.toDouble();
  if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 9.007199254740992e15) {
    throw std::runtime_error(std::string("cache report: \"") + key + "\" is not an integer");
  }
  return static_cast<int64_t>(number);
}

std::optional<int64_t> optionalIntegerOf(const QJsonObject& report, const char* key) {
  const QJsonValue value = report.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return integerOf(value, key);
}

}  // namespace

int64_t LocalProxyCacheSnapshot::totalCachedBytes() const {
  int64_t sum = 0;
  for (const LocalProxyCachedSpan& span : spans) sum += span.end <= span.start ? 0 : span.end - span.start;
  return sum;
}

std::optional<double> LocalProxyCacheSnapshot::totalCachedFraction() const {
  // Also keeps the division below from meeting a zero total.
  if (!totalBytes || *totalBytes <= 0) return std::nullopt;
  const int64_t cached = totalCachedBytes();
  if (cached <= 0) return 0.0;
  return std::clamp(double(cached) / double(*totalBytes), 0.0, 1.0);
}

LocalProxyCacheSnapshot LocalProxyCacheSnapshot::fromReport(const QJsonObject& report) {
  LocalProxyCacheSnapshot snapshot;
  snapshot.totalBytes = optionalIntegerOf(report, "total_bytes");
  (void)optionalIntegerOf(report, "contiguous_bytes");
  const QJsonValue spans = report.value(QLatin1String("spans"));
  if (spans.isUndefined() || spans.isNull()) return snapshot;
  if (!spans.isArray()) throw std::runtime_error("cache report: \"spans\" is not a list");
  for (const QJsonValue& entry : spans.toArray()) {
    if (!entry.isObject()) throw std::runtime_error("cache report: a span is not an object");
    const QJsonObject span = entry.toObject();
    // A span lacking "start" or "end" raises, since an undefined value is not a number.
    snapshot.spans.push_back({integerOf(span.value(QLatin1String("start")), "start"),
                              integerOf(span.value(QLatin1String("end")), "end")});
  }
  return snapshot;
}

}  // namespace app
