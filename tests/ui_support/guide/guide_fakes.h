/*
 * Answers the guide's catalogue questions from two in-memory tables, categories and events, which
 * a test fills beforehand. Both channel methods go through page(), and both programme methods cut
 * their events with within(). With holdPages or holdWindows set, the answer is stored as a closure
 * over its promise, and releasePage() or releaseWindow() runs it later; batches are never held,
 * but can be made to fail. makeChannels() and makeEvent() produce the table entries.
 */
#pragma once
// A scripted catalogue for the guide's tests: categories of generated
// channels answered in pages, programme windows per guide channel, every
// question recorded, and answers that can be held back and released in any
// order. GUI-thread only.
#include <functional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>

#include "guide/guide_catalog.h"
#include "records/catalog_summaries.h"
#include "records/epg_records.h"

namespace app::guide::testing {

struct PageQuestion {
  qint64 categoryId;
  int limit;
  int offset;
  // Tells which method asked: false for fetchChannelPage(), true for getChannels(). The answers
  // themselves are the same.
  bool extended;
};

class FakeGuideCatalog : public GuideCatalog {
 public:
  QHash<qint64, QList<catalog::ChannelSummaryDto>> categories;
  QHash<QString, QList<catalog::EpgEventDto>> events;  // by guide channel id
  std::vector<PageQuestion> pages;
  std::vector<QStringList> batches;
  std::vector<QString> windows;
  bool holdPages = false;
  bool holdWindows = false;
  bool failBatches = false;

  toolkit::Future<QList<catalog::ChannelSummaryDto>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                      const QString&) override {
    return page(categoryId, limit, offset, false);
  }
  toolkit::Future<QList<catalog::ChannelSummaryDto>> getChannels(qint64 categoryId, int limit, int offset,
                                                                 const QString&) override {
    return page(categoryId, limit, offset, true);
  }
  toolkit::Future<catalog::EpgBatch> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                   const QDateTime& end) override {
    // Logged before the failure check, so failed batches can be counted too.
    batches.push_back(ids);
    if (failBatches) return toolkit::Future<catalog::EpgBatch>::failed({toolkit::FutureError::Kind::Failed, "down"});
    catalog::EpgBatch batch;
    for (const QString& id : ids) {
      // An id without scripted events is left out of the batch, whereas an id whose events all
      // miss the window is present with an empty list.
      if (events.contains(id)) batch.insert(id, within(events.value(id), start, end));
    }
    return toolkit::Future<catalog::EpgBatch>::ready(batch);
  }
  toolkit::Future<QList<catalog::EpgEventDto>> fetchEpgWindowByEpgChannelId(const QString& id, const QDateTime& start,
                                                                            const QDateTime& end) override {
    windows.push_back(id);
    // Fixed when the question is asked: changing events while the answer is held does not alter
    // what is released later.
    const auto answer = within(events.value(id), start, end);
    if (!holdWindows) return toolkit::Future<QList<catalog::EpgEventDto>>::ready(answer);
    toolkit::Promise<QList<catalog::EpgEventDto>> promise;
    held_windows_.push_back([promise, answer] { promise.complete(answer); });
    return promise.future();
  }

  // Releases held answers: `index` -1 releases all in order.
  void releasePage(int index = -1) { release(held_pages_, index); }
  void releaseWindow(int index = -1) { release(held_windows_, index); }
  size_t heldPages() const { return held_pages_.size(); }
  size_t heldWindows() const { return held_windows_.size(); }

 private:
  using Held = std::vector<std::function<void()>>;
  static void release(Held& held, int index) {
    if (index < 0) {
      // The list is emptied before any answer runs, because a completed answer may lead the guide
      // to ask again. Such a new question is then held for the next release and does not disturb
      // this loop.
      Held all = std::move(held);
      held.clear();
      for (auto& answer : all) answer();
      return;
    }
    auto answer = held[static_cast<size_t>(index)];
    // Later answers move down one place: with A, B and C held, releasing 1 answers B and leaves C
    // at index 1. The index must be below the held count.
    held.erase(held.begin() + index);
    answer();
  }
  static QList<catalog::EpgEventDto> within(const QList<catalog::EpgEventDto>& all, const QDateTime& start,
                                            const QDateTime& end) {
    QList<catalog::EpgEventDto> kept;
    for (const auto& event : all) {
      // Keeps whole events that overlap the window; touching is not enough. For a window from
      // 11:00 to 12:00, 10:30-11:30 stays untrimmed, while 10:00-11:00 is dropped.
      if (event.end > start && event.start < end) kept.append(event);
    }
    return kept;
  }
  toolkit::Future<QList<catalog::ChannelSummaryDto>> page(qint64 categoryId, int limit, int offset, bool extended) {
    pages.push_back({categoryId, limit, offset, extended});
    const auto all = categories.value(categoryId);
    // mid() shortens the last page: 25 channels asked with limit 10 and offset 20 give 5, and an
    // offset past the end gives none.
    const auto answer = all.mid(offset, limit);
    if (!holdPages) return toolkit::Future<QList<catalog::ChannelSummaryDto>>::ready(answer);
    toolkit::Promise<QList<catalog::ChannelSummaryDto>> promise;
    held_pages_.push_back([promise, answer] { promise.complete(answer); });
    return promise.future();
  }
  Held held_pages_;
  Held held_windows_;
};

// `count` channels "Channel 1" ... with stream ids from `firstStreamId` and
// record ids from `firstId`; every `epgEvery`-th has the guide id "epg<n>".
inline QList<catalog::ChannelSummaryDto> makeChannels(int count, qint64 firstStreamId = 1001, qint64 firstId = 1,
                                                      int epgEvery = 1) {
  QList<catalog::ChannelSummaryDto> channels;
  for (int i = 0; i < count; ++i) {
    catalog::ChannelSummaryDto dto;
    dto.id = firstId + i;
    dto.sourceStreamId = firstStreamId + i;
    dto.name = QStringLiteral("Channel %1").arg(i + 1);
    dto.providerName = QStringLiteral("Fixture");
    dto.providerCategoryId = QStringLiteral("7");
    // With count 7 and epgEvery 3, the indexes 0, 3 and 6 get epg1, epg4 and epg7; an epgEvery of
    // 0 gives no guide ids.
    if (epgEvery > 0 && i % epgEvery == 0) dto.epgChannelId = QStringLiteral("epg%1").arg(i + 1);
    channels.append(dto);
  }
  return channels;
}

inline catalog::EpgEventDto makeEvent(const QDateTime& start, const QDateTime& end, const QString& title,
                                      const QString& description = {}) {
  catalog::EpgEventDto event;
  // Events that start in the same second share an id.
  event.id = start.toSecsSinceEpoch();
  event.start = start.toLocalTime();
  event.end = end.toLocalTime();
  event.title = title;
  if (!description.isEmpty()) event.description = description;
  return event;
}

}  // namespace app::guide::testing
