/*
 * Answers two questions for the timeshift clock from the catalogue, what airs at a moment and what
 * came before it, cutting each programme down to title, start and end.
 */
#include "playback/timeshift_guide.h"

#include <QDateTime>

#include "catalog/catalog_epg.h"

namespace app::timeshift_guide {

namespace {

using Answer = std::optional<TimeshiftProgramme>;

Answer programmeOf(const std::optional<catalog::EpgProg>& programme) {
  if (!programme) return std::nullopt;
  return TimeshiftProgramme{programme->t, programme->s, programme->e};
}

}  // namespace

VideoControl::Guide fromCatalogue(toolkit::WindowContext& context) {
  // The lambdas outlive this call, so they hold a plain pointer they do not own, and they ask for
  // the guide client anew at each lookup.
  toolkit::WindowContext* window = &context;
  VideoControl::Guide guide;
  guide.programmeAt = [window](const catalog::XChannel& channel, int64_t at) {
    return catalog::catalogGetProgramAt(catalog::guideClientOf(*window), channel, QDateTime::fromSecsSinceEpoch(at))
        .map(programmeOf);
  };
  guide.previousProgramme = [window](const catalog::XChannel& channel, int64_t before) {
    return catalog::catalogGetPreviousProgram(catalog::guideClientOf(*window), channel,
                                              QDateTime::fromSecsSinceEpoch(before))
        .map(programmeOf);
  };
  return guide;
}

}  // namespace app::timeshift_guide
