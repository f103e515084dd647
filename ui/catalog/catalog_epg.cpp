/*
 * Turns a guide channel and a moment into one programme or none. The four public lookups differ in
 * the time window they ask for and the picking rule they pass; all end in `lookUp`, which fetches
 * the window through the client and maps the result with that rule. The rules use only the events
 * and seconds they are given, so they run without a client. A lookup that cannot ask, gets a
 * failed or empty result, or catches an exception while picking yields `std::nullopt`, so callers
 * cannot tell these cases apart.
 */
#include "catalog/catalog_epg.h"

#include <algorithm>
#include <exception>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::catalog {

namespace {

using Answer = std::optional<EpgProg>;
using Events = QList<EpgEventDto>;

// A guide row whose end is not after its start is a provider's mistake; as a
// programme it would give the clock and the sheet a negative length.
bool broken(const EpgEventDto& event) { return event.endSecs() <= event.startSecs(); }

// For 12:00 the request spans 10:00 to 18:00. The hours ahead let the fallback find a next
// programme; one starting beyond them is not asked for.
constexpr qint64 kAiringBeforeSecs = 2 * 3600;
constexpr qint64 kAiringAfterSecs = 6 * 3600;
constexpr qint64 kPreviousBeforeSecs = 6 * 3600;

toolkit::Future<Answer> lookUp(CatalogClient* client, const QString& epgChannelId, const QDateTime& from,
                               const QDateTime& to, const QString& failure, Answer (*pick)(Events, qint64),
                               qint64 atSecs) {
  if (!client || epgChannelId.isEmpty()) return toolkit::Future<Answer>::ready(std::nullopt);
  // The continuation may run after the caller's arguments are gone, so it captures strings,
  // function pointer and seconds by value.
  return client->fetchEpgWindowByEpgChannelId(epgChannelId, from, to)
      .map([epgChannelId, failure, pick, atSecs](const CatalogResult<Events>& result) -> Answer {
        if (!result.hasValue() || result.value().isEmpty()) return std::nullopt;
        try {
          return pick(result.value(), atSecs);
        } catch (const std::exception& e) {
          logI(failure + epgChannelId + QStringLiteral(": ") + QString::fromUtf8(e.what()));
          return std::nullopt;
        }
      });
}

Answer pickAiring(Events events, qint64 atSecs) { return programAtIn(std::move(events), atSecs); }
Answer pickPrevious(Events events, qint64 atSecs) { return previousProgramIn(events, atSecs); }

}  // namespace

CatalogClient* guideClientOf(toolkit::WindowContext& context) {
  // Null here can go straight into the lookups, which then answer none.
  if (!context.hasService<CatalogWindow>() || !CatalogWindow::of(context).client()) return nullptr;
  return &CatalogClient::instance(context);
}

Answer programAtIn(Events events, qint64 atSecs) {
  // This pass runs before the sort, so when programmes overlap the list order decides, not the
  // earlier start.
  for (const auto& event : events) {
    if (!broken(event) && event.startSecs() <= atSecs && atSecs < event.endSecs()) return EpgProg::fromEvent(event);
  }
  // Only the by-value copy is reordered; the caller's list keeps its order. Stability keeps equal
  // starts in list order.
  std::stable_sort(events.begin(), events.end(),
                   [](const EpgEventDto& a, const EpgEventDto& b) { return a.start < b.start; });
  const QDateTime at = QDateTime::fromSecsSinceEpoch(atSecs);
  for (const auto& event : events) {
    if (!broken(event) && event.start > at) return EpgProg::fromEvent(event);
  }
  return std::nullopt;
}

Answer previousProgramIn(const Events& events, qint64 atSecs) {
  const EpgEventDto* best = nullptr;
  for (const auto& event : events) {
    // An end equal to the moment counts as ended: at 3600 a programme of 0 to 3600 qualifies.
    if (broken(event) || event.endSecs() > atSecs) continue;
    // The strict comparison keeps the first of equal ends.
    if (!best || event.endSecs() > best->endSecs()) best = &event;
  }
  return best ? Answer(EpgProg::fromEvent(*best)) : std::nullopt;
}

toolkit::Future<Answer> catalogGetProgramAtByEpgId(CatalogClient* client, const QString& epgChannelId,
                                                   const QDateTime& at) {
  return lookUp(client, epgChannelId, at.addSecs(-kAiringBeforeSecs), at.addSecs(kAiringAfterSecs),
                QStringLiteral("[CatalogEpg] Error fetching EPG for epgId="), pickAiring, at.toSecsSinceEpoch());
}

toolkit::Future<Answer> catalogGetProgramAt(CatalogClient* client, const XChannel& channel, const QDateTime& at) {
  return catalogGetProgramAtByEpgId(client, channel.epgChannelId, at);
}

toolkit::Future<Answer> catalogGetPreviousProgramByEpgId(CatalogClient* client, const QString& epgChannelId,
                                                         const QDateTime& at) {
  return lookUp(client, epgChannelId, at.addSecs(-kPreviousBeforeSecs), at,
                QStringLiteral("[CatalogEpg] Error fetching previous EPG for epgId="), pickPrevious,
                at.toSecsSinceEpoch());
}

toolkit::Future<Answer> catalogGetPreviousProgram(CatalogClient* client, const XChannel& channel,
                                                  const QDateTime& at) {
  return catalogGetPreviousProgramByEpgId(client, channel.epgChannelId, at);
}

}  // namespace app::catalog
