#pragma once
// The downloads page's figures, from one snapshot of the download items:
// the total size of the finished ones, the speed and remaining times of the
// queue, and the queue card's status line and progress. Pure functions; any
// thread.
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "downloads/download_item.h"

namespace app::downloads_page {

// Absent for an empty list; else the sum of bytesTotal, or bytesDownloaded
// where the total is absent.
std::optional<int64_t> totalDownloadedBytes(const QList<DownloadItem>& completed);
// The first downloading item with a speed above 0 gives it.
std::optional<double> currentQueueSpeed(const QList<DownloadItem>& queue);
// Remaining time of the first downloading item ([D:][HH:]MM:SS).
std::optional<QString> currentDownloadEta(const QList<DownloadItem>& queue);
// Remaining time of every unfinished item at the first downloader's speed;
// absent when an item has no size.
std::optional<QString> allDownloadsEta(const QList<DownloadItem>& queue);
// bytesDownloaded ÷ bytesTotal in 0..1, absent without a positive total.
std::optional<double> progressFraction(const DownloadItem& item);
// "42.5%".
QString percentText(double fraction);
// The parts beside the status chip, joined by " • ".
QString statusDetails(const DownloadItem& item);
// "QUEUED", "DOWNLOADING", "PAUSED", "FAILED", "CANCELED".
QString statusChip(DownloadStatus status);
// Rounded to the nearest second, halves away from zero.
QString secondsText(double seconds);

}  // namespace app::downloads_page
