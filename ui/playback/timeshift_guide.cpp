#include "playback/timeshift_guide.h"

#include <QDateTime>
#include <QPointer>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "window_context/window_context.h"

namespace app::timeshift_guide {

namespace {

using Answer = std::optional<TimeshiftProgramme>;
using Events = QList<catalog::EpgEventDto>;

TimeshiftProgramme programmeOf(const catalog::EpgEventDto& event) {
  return {event.title, event.startSecs(), event.endSecs()};
}

constexpr int64_t kPreviousSearchSeconds = 6 * 3600;

toolkit::Future<Answer> lookUp(toolkit::WindowContext* window, const catalog::XChannel& channel, int64_t from,
                               int64_t to, std::function<Answer(const Events&)> pick) {
  if (channel.epgChannelId.isEmpty() || !window->hasService<catalog::CatalogWindow>() ||
      !catalog::CatalogWindow::of(*window).client())
    return toolkit::Future<Answer>::ready(std::nullopt);
  return catalog::CatalogClient::instance(*window)
      .fetchEpgWindowByEpgChannelId(channel.epgChannelId, QDateTime::fromSecsSinceEpoch(from),
                                    QDateTime::fromSecsSinceEpoch(to))
      .map([pick](const catalog::CatalogResult<Events>& result) -> Answer {
        if (!result.hasValue()) return std::nullopt;
        return pick(result.value());
      });
}

}  // namespace

Answer airingAt(const Events& events, int64_t atSeconds) {
  for (const auto& event : events)
    if (event.startSecs() <= atSeconds && atSeconds < event.endSecs()) return programmeOf(event);
  return std::nullopt;
}

Answer latestEndedBy(const Events& events, int64_t beforeSeconds) {
  const catalog::EpgEventDto* best = nullptr;
  for (const auto& event : events) {
    if (event.endSecs() > beforeSeconds || event.endSecs() <= event.startSecs()) continue;
    if (!best || event.endSecs() > best->endSecs()) best = &event;
  }
  return best ? Answer(programmeOf(*best)) : std::nullopt;
}

VideoControl::Guide fromCatalogue(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  VideoControl::Guide guide;
  guide.programmeAt = [window](const catalog::XChannel& channel, int64_t at) {
    return lookUp(window, channel, at, at + 1, [at](const Events& events) { return airingAt(events, at); });
  };
  guide.previousProgramme = [window](const catalog::XChannel& channel, int64_t before) {
    return lookUp(window, channel, before - kPreviousSearchSeconds, before,
                  [before](const Events& events) { return latestEndedBy(events, before); });
  };
  return guide;
}

}  // namespace app::timeshift_guide
