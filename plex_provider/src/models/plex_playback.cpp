/*
 * Parses a play plan strictly and names the timeline states. Where a member's type is checked
 * here, a wrong one throws PlexFormatError instead of being converted, while a missing or null
 * optional member keeps its default.
 */
#include "models/plex_playback.h"

#include "utils/plex_json.h"

namespace plex {

PlexPlayPlan PlexPlayPlan::fromJson(const QJsonObject& json) {
  PlexPlayPlan plan;
  const QJsonValue url = json.value(QStringLiteral("stream_url"));
  if (!url.isString()) throw PlexFormatError(QStringLiteral("\"stream_url\" must be text"));
  plan.streamUrl = QUrl(url.toString());
  const QJsonValue headers = json.value(QStringLiteral("headers"));
  if (headers.isObject()) {
    const QJsonObject h = headers.toObject();
    for (auto it = h.begin(); it != h.end(); ++it) {
      // One bad value rejects the whole plan, so no plan is returned with only part of its
      // headers.
      if (!it.value().isString()) throw PlexFormatError(QStringLiteral("plan headers must be text"));
      plan.headers.insert(it.key(), it.value().toString());
    }
  } else if (!headers.isUndefined() && !headers.isNull()) {
    throw PlexFormatError(QStringLiteral("\"headers\" must be an object"));
  }
  const QJsonValue transcode = json.value(QStringLiteral("is_transcode"));
  if (!transcode.isUndefined() && !transcode.isNull()) {
    // The text "true" and the number 1 throw too; only a JSON boolean is taken.
    if (!transcode.isBool()) throw PlexFormatError(QStringLiteral("\"is_transcode\" must be a boolean"));
    plan.isTranscode = transcode.toBool();
  }
  plan.sessionKey = json::textOrAbsent(json, {"session_key"});
  plan.reason = json::textOrAbsent(json, {"reason"}).value_or(QStringLiteral("native"));
  return plan;
}

QString plexTimelineStateName(PlexTimelineState state) {
  switch (state) {
    case PlexTimelineState::playing: return QStringLiteral("playing");
    case PlexTimelineState::paused: return QStringLiteral("paused");
    case PlexTimelineState::buffering: return QStringLiteral("buffering");
    case PlexTimelineState::stopped: return QStringLiteral("stopped");
  }
  // Reached only by a value outside the enum, say one cast from an int. The switch has no default,
  // so compilers can warn when a new state lacks a case.
  return QStringLiteral("stopped");
}

}  // namespace plex
