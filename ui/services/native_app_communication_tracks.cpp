// The channel client's track lists and their automatic choice.
//
// The host answers "getTracksInfo" with its subtitle list, then its audio
// list, and reports nothing by itself: `tracksInfo` is therefore built here
// from the two lists (audio first). The automatic choice runs once per
// media, so a later report of the same media never undoes the user's pick.
#include <QJsonDocument>

#include "services/native_app_communication.h"
#include "services/track_selection.h"
#include "state/globals.h"
#include "utils/codec_variant.h"
#include "utils/logger.h"

namespace app {

using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

namespace {

// The list the host sent, as text (JSON) or as a list of maps; none when it
// cannot be read (logged).
std::optional<QVariantList> readTrackList(const char* which, const EncodableValue& value) {
  if (auto* text = value.get_if<std::string>()) {
    const QByteArray bytes = QByteArray::fromStdString(*text).trimmed();
    if (bytes == "null") {
      logI(QStringLiteral("NativeAppCommunication: Got null JSON for %1").arg(which));
      return QVariantList{};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
      logW(QStringLiteral("NativeAppCommunication: Error decoding %1: %2").arg(which, error.errorString()));
      return QVariantList{};
    }
    return doc.array().toVariantList();
  }
  if (auto* list = value.get_if<EncodableList>()) {
    for (const auto& item : *list) {
      if (!item.is<EncodableMap>()) {
        logW(QStringLiteral("NativeAppCommunication: Error processing %1 List: an item is not a map").arg(which));
        return std::nullopt;
      }
    }
    return toVariant(value).toList();
  }
  if (value.is_null()) return QVariantList{};
  logW(QStringLiteral("NativeAppCommunication: Error processing %1: unexpected form").arg(which));
  return std::nullopt;
}

}  // namespace

void NativeAppCommunication::handleTrackList(const char* which, const EncodableValue& value) {
  std::optional<QVariantList> tracks = readTrackList(which, value);
  if (!tracks) return;
  Globals& state = g();
  const std::string name = which;
  if (name == "tracksInfo") {
    state.setTracksInfo(*tracks);
    autoSelectOncePerMedia(*tracks, true, true);
  } else if (name == player_channel::event::kAudioTracks) {
    state.audioTracks = *tracks;
    state.setTracksInfo(state.audioTracks + state.spuTracks);
    autoSelectOncePerMedia(*tracks, true, false);
  } else {
    state.spuTracks = *tracks;
    state.setTracksInfo(state.audioTracks + state.spuTracks);
    autoSelectOncePerMedia(*tracks, false, true);
  }
  notifyListeners();
}

void NativeAppCommunication::autoSelectOncePerMedia(const QVariantList& tracks, bool audio, bool subtitle) {
  if (tracks.isEmpty()) return;
  if (subtitle && !subtitle_chosen_for_media_) {
    subtitle_chosen_for_media_ = true;
    autoSelectSubtitle(tracks);
  }
  if (audio && !audio_chosen_for_media_) {
    audio_chosen_for_media_ = true;
    autoSelectAudio(tracks);
  }
}

void NativeAppCommunication::autoSelectAudio(const QVariantList& tracks) {
  const QString preference = g().defaultAudioLanguage().trimmed().toLower();
  std::optional<int> id = chooseAudioTrack(tracks, preference);
  if (!id) return;
  logI(QStringLiteral("NativeAppCommunication: autoSelectAudio choosing track %1 for language %2").arg(*id).arg(preference));
  setAudioTrack(*id);
}

void NativeAppCommunication::autoSelectSubtitle(const QVariantList& tracks) {
  const QString preference = g().defaultSubtitleLanguage().trimmed();
  if (preference.isEmpty()) return;
  std::optional<SubtitleChoice> choice = chooseSubtitleTrack(tracks, preference);
  if (!choice) {
    // Only a list that holds subtitles says that none matched.
    logI(QStringLiteral("NativeAppCommunication: autoSelectSubtitles - No subtitle track found matching \"%1\".")
             .arg(preference.toLower()));
    return;
  }
  setFontSize();
  setSpu(choice->id);
  logI(QStringLiteral("NativeAppCommunication: autoSelectSubtitles choosing track %1 for language %2%3")
           .arg(choice->id)
           .arg(preference.toLower(), choice->forced ? QStringLiteral(" (forced fallback)") : QString()));
}

}  // namespace app
