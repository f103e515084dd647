#pragma once
// Choosing tracks by the user's preferred languages, and the track rows of
// the two track dialogs. A track is a map as the host reports it: "id",
// "type" ("audio", "text", "subtitle" or empty), "language",
// "description", "name" and, for audio, "channelsNumber" or "channels".
//
// Pure functions over the window's track lists; any thread.
#include <optional>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace app {

// Lower-cased, accents folded, every run of other characters than a-z and
// 0-9 made one space, trimmed ("Español (Latino)" -> "espanol latino").
QString normalizeTrackText(const QString& text);
// The language code of a normalised name ("pt br" -> "pt"), or empty.
QString languageCodeOf(const QString& normalized);

// The first audio track whose language, description or name holds the
// preference (trimmed, lower-cased); none for an empty preference.
std::optional<int> chooseAudioTrack(const QVariantList& tracks, const QString& preference);

struct SubtitleChoice {
  int id = -1;
  bool forced = false;
};
// The first regular subtitle track of the preferred language, else the
// first forced one; none for an empty preference or no match.
std::optional<SubtitleChoice> chooseSubtitleTrack(const QVariantList& tracks, const QString& preference);

// The rows of the audio dialog: tracks with an "id" whose type is "audio",
// or whose type is empty and that carry "channelsNumber".
QVariantList audioDialogTracks(const QVariantList& tracksInfo);
// The rows of the subtitle dialog: tracks with an integer id of 0 or more
// whose type is "text", "subtitle" or empty.
QVariantList subtitleDialogTracks(const QVariantList& tracksInfo);

QString audioTrackLabel(const QVariantMap& track);
QString subtitleTrackLabel(const QVariantMap& track);

}  // namespace app
