#pragma once
// Which bytes of one media the local proxy holds on disk, as the movie
// control sheet shows them. Made from the proxy's cache report. Value type;
// any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include <QJsonObject>

namespace app {

// Byte offsets [start, end): the core's report ends its spans exclusively.
struct LocalProxyCachedSpan {
  int64_t start = 0;
  int64_t end = 0;
};

struct LocalProxyCacheSnapshot {
  std::optional<int64_t> totalBytes;
  std::vector<LocalProxyCachedSpan> spans;

  // Sum of end - start over the spans; a span that ends where or before it starts adds 0.
  int64_t totalCachedBytes() const;
  // Cached / total clamped to 0..1; none while the total is unknown or not positive.
  std::optional<double> totalCachedFraction() const;

  // From the report's "total_bytes", "spans" ([{start, end}]) and
  // "contiguous_bytes" (checked, not kept). No "spans" gives no spans. A value
  // of the wrong type raises std::runtime_error naming the key.
  static LocalProxyCacheSnapshot fromReport(const QJsonObject& report);
};

}  // namespace app
