/*
 * Decides from the window's globals whether the current playback gets the VOD or the live TV
 * sheet, and builds that sheet. The decision is made afresh on each call from the current stream
 * record and the playback service, with no state kept here. Creation runs the same decision as the
 * key lookup and stamps the key on the new sheet, so both agree as long as the globals have not
 * changed in between.
 */
#include "bottom_sheet/bottom_sheet_factory.h"

#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "bottom_sheet/vod_bottom_sheet.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

// Builds a record from the playback service when there is no current one. An empty id becomes "0",
// which gives the key "vod_bs_0", and a list type other than "series" counts as a movie.
catalog::XStream BottomSheetFactory::createFallbackVODStream(toolkit::WindowContext& context) {
  PlaybackService& playback = globals(context).playbackService();
  catalog::XStream stream;
  stream.name = playback.streamName.isEmpty() ? QStringLiteral("Unknown Title") : playback.streamName;
  stream.streamId = playback.vodStreamId.isEmpty() ? QStringLiteral("0") : playback.vodStreamId;
  stream.streamIcon = playback.streamIcon;
  stream.categoryId = playback.categoryIndex;
  stream.streamType = playback.listType == "series" ? QStringLiteral("series") : QStringLiteral("movie");
  stream.seriesId = playback.seriesId;
  stream.seriesName = playback.seriesName;
  stream.seriesYear = playback.seriesYear;
  return stream;
}

SheetChoice BottomSheetFactory::choose(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  PlaybackService& playback = g.playbackService();
  const auto& current = g.currentStream;
  const bool hasVODStream = current && current->streamType != "live";
  const bool isPlaybackVOD = !playback.isLiveStream;
  const bool urlLooksVOD = !playback.url.isEmpty() && !playback.url.contains("/live/");
  SheetChoice choice;
  // A non-live record is enough by itself. The playback flag needs support from a URL without
  // "/live/" or from some record: with the flag alone, no URL and no record, the live sheet is
  // chosen.
  choice.vod = hasVODStream || (isPlaybackVOD && (urlLooksVOD || current.has_value()));
  // A disagreement is only logged; the choice made above stands.
  if (hasVODStream != isPlaybackVOD) {
    logI(QString("BottomSheetFactory: State mismatch detected! hasVODStream: %1, isPlaybackVOD: %2")
             .arg(hasVODStream ? "true" : "false", isPlaybackVOD ? "true" : "false"));
    logI(QString("BottomSheetFactory: currentStream: %1, currentLiveStream: %2")
             .arg(current ? current->name : QStringLiteral("null"), playback.isLiveStream ? "true" : "false"));
    logI("BottomSheetFactory: currentUrl: " + playback.url);
  }
  if (choice.vod) {
    // A current record is used as it is, even a live one when the playback flag decided for VOD.
    choice.vodStream = current ? *current : createFallbackVODStream(context);
    choice.key = "vod_bs_" + choice.vodStream.streamId;
    choice.title = choice.vodStream.name.isEmpty() ? playback.streamName : choice.vodStream.name;
  } else {
    choice.key = "live_tv_bs_" + (current ? current->streamId : QStringLiteral("0"));
  }
  return choice;
}

SheetView* BottomSheetFactory::create(toolkit::WindowContext& context, const SheetBuild& build) {
  const SheetChoice choice = choose(context);
  SheetView* view = nullptr;
  if (choice.vod) {
    view = new VODBottomSheet(context, build, choice.title);
  } else {
    view = new LiveTVBottomSheet(context, build);
  }
  view->setProperty("sheetKey", choice.key);
  return view;
}

}  // namespace app
