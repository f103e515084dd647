/*
 * Turns a snapshot of download items into the figures and strings the page shows, keeping no
 * state. The remaining times divide the bytes still to fetch by the speed of the first downloading
 * item, then pass through secondsText. An absent result means that the figure cannot be given, so
 * callers must check before using it.
 */
#include "downloads/downloads_texts.h"

#include <chrono>
#include <cmath>

#include "downloads/download_manager.h"
#include "utils/value_conversions.h"

namespace app::downloads_page {

namespace {
// The pointer leads into `queue` and is valid only as long as that list is unchanged.
const DownloadItem* firstDownloading(const QList<DownloadItem>& queue) {
  for (const DownloadItem& item : queue)
    if (item.status == DownloadStatus::downloading) return &item;
  return nullptr;
}
// Callers check for a positive total first; a negative one would give std::clamp an upper bound
// below its lower one.
int64_t remainingBytes(const DownloadItem& item) {
  const int64_t total = item.bytesTotal.value_or(0);
  return std::clamp<int64_t>(total - item.bytesDownloaded, 0, total);
}
}  // namespace

std::optional<int64_t> totalDownloadedBytes(const QList<DownloadItem>& completed) {
  if (completed.isEmpty()) return std::nullopt;
  int64_t sum = 0;
  for (const DownloadItem& item : completed) sum += item.bytesTotal.value_or(item.bytesDownloaded);
  return sum;
}

std::optional<double> currentQueueSpeed(const QList<DownloadItem>& queue) {
  for (const DownloadItem& item : queue)
    if (item.status == DownloadStatus::downloading && item.speedBps > 0) return item.speedBps;
  return std::nullopt;
}

QString secondsText(double seconds) {
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  return formatDuration(std::chrono::seconds(whole));
}

std::optional<QString> currentDownloadEta(const QList<DownloadItem>& queue) {
  const DownloadItem* current = firstDownloading(queue);
  // Rules out a division by zero when the download stands still.
  if (!current || current->bytesTotal.value_or(0) <= 0 || current->speedBps <= 0) return std::nullopt;
  return secondsText(static_cast<double>(remainingBytes(*current)) / current->speedBps);
}

std::optional<QString> allDownloadsEta(const QList<DownloadItem>& queue) {
  if (queue.isEmpty()) return std::nullopt;
  const DownloadItem* current = firstDownloading(queue);
  if (!current || current->speedBps <= 0) return std::nullopt;
  int64_t sum = 0;
  for (const DownloadItem& item : queue) {
    // Only completed items are left out; paused, failed and canceled ones count with the bytes
    // they lack.
    if (item.status == DownloadStatus::completed) continue;
    // One unknown size would make the sum too small, so there is no answer at all.
    if (item.bytesTotal.value_or(0) <= 0) return std::nullopt;
    sum += remainingBytes(item);
  }
  if (sum < 1) return std::nullopt;
  return secondsText(static_cast<double>(sum) / current->speedBps);
}

std::optional<double> progressFraction(const DownloadItem& item) {
  if (item.bytesTotal.value_or(0) <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(item.bytesDownloaded) / static_cast<double>(*item.bytesTotal), 0.0, 1.0);
}

QString percentText(double fraction) { return QString::number(fraction * 100.0, 'f', 1) + '%'; }

QString statusDetails(const DownloadItem& item) {
  QStringList parts;
  if (item.bytesTotal) {
    parts << DownloadManager::formatBytes(static_cast<double>(item.bytesDownloaded));
    parts << "of " + DownloadManager::formatBytes(static_cast<double>(*item.bytesTotal));
  }
  if (item.speedBps > 0) parts << DownloadManager::formatSpeed(item.speedBps);
  return parts.join(QString::fromUtf8(" \u2022 "));
}

QString statusChip(DownloadStatus status) { return toString(status).toUpper(); }

}  // namespace app::downloads_page
