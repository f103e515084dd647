/*
 * Picks an audio and a subtitle track for a language preference, and filters and labels tracks for
 * the selection dialogs. The subtitle choice reduces both the preference and the track fields to
 * plain lowercase ASCII words, widens the preference to the known names of its language, and ranks
 * full subtitles above forced ones. The audio choice is a simpler substring search on the raw
 * lowercase text. The functions keep no state besides constant tables built on first use, and take
 * tracks as variant maps whose keys may be missing.
 */
#include "services/track_selection.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <utility>
#include <vector>

namespace app {

namespace {

// Pairs of alias and language code. Aliases are compared with the output of normalizeTrackText(),
// so a new one has to be written in that form: lowercase, without accents, words separated by
// single spaces ("espanol", "pt br"). An alias written as "pt-BR" would not match.
const std::vector<std::pair<QString, QString>>& aliases() {
  static const std::vector<std::pair<QString, QString>> table = [] {
    const std::vector<std::pair<const char*, QStringList>> groups = {
        {"en", {"en", "eng", "english", "english cc", "english captions", "us english", "english us",
                "british english", "english gb", "ingles", "anglais"}},
        {"es", {"spanish", "es", "spa", "espanol", "castellano", "latin american spanish", "latin spanish",
                "es latam", "es la", "es mx", "es es", "espanol latam", "espanol latino", "espanol latinoamerica",
                "latino", "latam"}},
        {"fr", {"french", "fr", "fra", "fre", "francais", "francaise"}},
        {"it", {"italian", "it", "ita", "italiano"}},
        {"de", {"german", "de", "ger", "deu", "deutsch"}},
        {"pt", {"portuguese", "pt", "por", "portugues", "portugues brasil", "portugues brasileiro",
                "portugues brasilero", "portugues de portugal", "pt br", "ptbr", "pt pt", "brazilian portuguese",
                "european portuguese"}},
        {"nl", {"dutch", "nl", "dut", "nederlands"}},
        {"sv", {"swedish", "sv", "swe", "svenska"}},
        {"da", {"danish", "da", "dansk"}},
        {"no", {"norwegian", "no", "norsk", "bokmal", "bokmaal", "nynorsk"}},
        {"fi", {"finnish", "fi", "fin", "suomi"}},
        {"pl", {"polish", "pl", "pol", "polski"}},
        {"cs", {"czech", "cs", "cze", "cesky"}},
        {"sk", {"slovak", "sk", "slo", "slovensky"}},
        {"hu", {"hungarian", "hu", "hun", "magyar"}},
        {"ro", {"romanian", "ro", "rum", "romana"}},
        {"tr", {"turkish", "tr", "tur", "turkce"}},
    };
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [code, names] : groups)
      for (const auto& name : names) out.emplace_back(name, QString::fromLatin1(code));
    return out;
  }();
  return table;
}

QString aliasCode(const QString& name) {
  for (const auto& [alias, code] : aliases())
    if (alias == name) return code;
  return {};
}

// Words that mark a forced subtitle, by the codes that aliases() yields. They are searched for in
// normalized text, so they too are written without accents. A code without an entry adds nothing
// to the general "forced".
const QHash<QString, QStringList>& forcedWords() {
  static const QHash<QString, QStringList> table = {
      {"en", {"forced"}},
      {"es", {"forzado", "forzados", "forzada", "forzadas", "obligatorio", "obligatorios", "obligatoria",
              "obligatorias"}},
      {"fr", {"force", "forces", "forcee", "forcees", "obligatoire", "obligatoires"}},
      {"it", {"forzato", "forzati", "forzata", "forzate", "obbligatorio", "obbligatori", "obbligatoria",
              "obbligatorie"}},
      {"de", {"erzwungen", "erzwungene", "erzwungener", "erzwungenes", "pflichtuntertitel", "obligatorisch",
              "obligatorische", "obligatorischer", "obligatorisches"}},
      {"pt", {"forcado", "forcados", "forcada", "forcadas", "obrigatorio", "obrigatorios", "obrigatoria",
              "obrigatorias"}},
      {"nl", {"gedwongen", "verplicht", "verplichte"}},
      {"sv", {"patvingad", "patvingade", "tvingad", "tvingade", "tvungen", "tvungna", "obligatorisk",
              "obligatoriska", "obligatoriskt"}},
      {"da", {"tvungen", "tvang", "tvangstekster", "obligatorisk", "obligatoriske"}},
      {"no", {"tvungen", "tvungne", "patvunget", "patvungne", "obligatorisk", "obligatoriske"}},
      {"fi", {"pakotettu", "pakollinen", "pakolliset"}},
      {"pl", {"wymuszony", "wymuszone", "wymuszona", "wymuszeni", "obowiazkowe", "obowiazkowy", "obowiazkowa",
              "obowiazkowi"}},
      {"cs", {"vnucen", "vnucena", "vnucene", "vynucen", "vynucena", "vynucene", "povinny", "povinna", "povinne",
              "povinni"}},
      {"sk", {"vynuteny", "vynutena", "vynutene", "povinny", "povinna", "povinne"}},
      {"hu", {"kenyszeritett", "kenyszeritettek", "kotelezo"}},
      {"ro", {"fortat", "fortata", "fortate", "fortati", "obligatoriu", "obligatorii"}},
      {"tr", {"zorunlu", "zoraki", "zorunluluk"}},
  };
  return table;
}

// Holds lowercase letters only, so text is lowered before the lookup. The replacement is a string
// because some letters become two, as "ß" becomes "ss".
const QHash<QChar, QString>& folding() {
  static const QHash<QChar, QString> table = [] {
    const std::vector<std::pair<const char*, const char*>> groups = {
        {"áàãäâåăąā", "a"}, {"çćč", "c"},    {"ďđ", "d"},       {"éèëêęěē", "e"}, {"íìïîı", "i"},
        {"łľĺ", "l"},        {"ñń", "n"},      {"óòöôõőøō", "o"}, {"œ", "oe"},      {"śšșş", "s"},
        {"ß", "ss"},         {"ťț", "t"},      {"úùüûűũū", "u"},  {"ýÿ", "y"},      {"žźż", "z"},
        {"ğ", "g"},          {"æ", "ae"},      {"ř", "r"},
    };
    QHash<QChar, QString> out;
    for (const auto& [letters, to] : groups)
      for (QChar c : QString::fromUtf8(letters)) out.insert(c, QString::fromLatin1(to));
    return out;
  }();
  return table;
}

// A missing key and a null value both come out empty, so callers need only isEmpty().
QString text(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  return value.toString();
}

// Tests the stored type, not whether the value converts: a double 2.0 or a string "2" is rejected.
bool isIntegerVariant(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return true;
    default: return false;
  }
}

// A single-word keyword has to equal a whole word, so the code "es" matches "es forced" but not
// "portugues". A keyword of several words can never equal one word and is looked for as a
// substring instead.
bool fieldMatches(const QString& field, const QStringList& keywords) {
  if (field.isEmpty()) return false;
  const QStringList words = field.split(' ', Qt::SkipEmptyParts);
  for (const auto& keyword : keywords) {
    if (words.contains(keyword)) return true;
    if (keyword.contains(' ') && field.contains(keyword)) return true;
  }
  return false;
}

bool containsAny(const QString& field, const QStringList& words) {
  for (const auto& word : words)
    if (field.contains(word)) return true;
  return false;
}

}  // namespace

// Lowers, folds accents, then turns each run of other characters into one space: "Français
// (Forcé)" becomes "francais force". Text with no Latin letters or digits comes out empty.
QString normalizeTrackText(const QString& input) {
  const QString lower = input.toLower();
  QString folded;
  folded.reserve(lower.size());
  const auto& fold = folding();
  for (QChar c : lower) {
    auto found = fold.constFind(c);
    folded += found != fold.constEnd() ? *found : QString(c);
  }
  static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
  folded.replace(other, QStringLiteral(" "));
  return folded.simplified();
}

// Tries the whole text, then its words from left to right, and the first known one decides:
// "spanish forced" is no alias, but its word "spanish" gives "es". Empty when nothing is known.
QString languageCodeOf(const QString& normalized) {
  QString code = aliasCode(normalized);
  if (!code.isEmpty()) return code;
  for (const auto& word : normalized.split(' ', Qt::SkipEmptyParts)) {
    code = aliasCode(word);
    if (!code.isEmpty()) return code;
  }
  return {};
}

// The first track in list order with the preference inside one of its three fields wins. No
// aliases apply: "eng" finds "English", but "english" does not find a track marked only "eng".
std::optional<int> chooseAudioTrack(const QVariantList& tracks, const QString& preference) {
  const QString wanted = preference.trimmed().toLower();
  if (wanted.isEmpty()) return std::nullopt;
  for (const auto& item : tracks) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap track = item.toMap();
    if (text(track.value("type")).toLower() != QLatin1String("audio")) continue;
    if (!isIntegerVariant(track.value("id"))) continue;
    for (const char* key : {"language", "description", "name"}) {
      const QString field = text(track.value(key)).toLower();
      if (!field.isEmpty() && field.contains(wanted)) return track.value("id").toInt();
    }
  }
  return std::nullopt;
}

std::optional<SubtitleChoice> chooseSubtitleTrack(const QVariantList& tracks, const QString& preference) {
  const QString wanted = preference.trimmed();
  if (wanted.isEmpty()) return std::nullopt;
  const QString normalized = normalizeTrackText(wanted);
  if (normalized.isEmpty()) return std::nullopt;
  const QString code = languageCodeOf(normalized);
  // The keywords are the whole preference, its single words and, for a known language, the code
  // with all its aliases. "Español" thus also matches a track marked "spa" or "castellano"; an
  // unknown language matches by its own words alone.
  QStringList keywords{normalized};
  keywords += normalized.split(' ', Qt::SkipEmptyParts);
  if (!code.isEmpty()) {
    keywords << code;
    for (const auto& [alias, aliasOf] : aliases())
      if (aliasOf == code) keywords << alias;
  }
  keywords.removeAll(QString());
  QStringList forced{QStringLiteral("forced")};
  forced += forcedWords().value(code);

  // Kept as a fallback while the search goes on. With a forced track 3 ahead of a full track 4 in
  // the same language, the result is 4; with track 3 alone it is 3, marked forced.
  std::optional<SubtitleChoice> firstForced;
  for (const auto& item : tracks) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap track = item.toMap();
    const QString type = text(track.value("type")).toLower();
    if (type != QLatin1String("text") && type != QLatin1String("subtitle")) continue;
    const QVariant idValue = track.value("id");
    if (!idValue.isValid() || idValue.isNull()) continue;
    // Unlike the audio choice, this takes an id stored as a double, so 3.0 becomes 3. Negative ids
    // are skipped.
    const int id = static_cast<int>(idValue.toDouble());
    if (idValue.toDouble() < 0) continue;
    const QString language = normalizeTrackText(text(track.value("language")));
    const QString description = normalizeTrackText(text(track.value("description")));
    const QString name = normalizeTrackText(text(track.value("name")));
    if (!fieldMatches(language, keywords) && !fieldMatches(description, keywords) && !fieldMatches(name, keywords))
      continue;
    const bool isForced = containsAny(language, forced) || containsAny(description, forced) || containsAny(name, forced);
    if (!isForced) return SubtitleChoice{id, false};
    if (!firstForced) firstForced = SubtitleChoice{id, true};
  }
  return firstForced;
}

// An untyped track counts as audio when it carries "channelsNumber". Negative ids stay in, so an
// entry with id -1 reaches audioTrackLabel(), which names it "Disable Audio".
QVariantList audioDialogTracks(const QVariantList& tracksInfo) {
  QVariantList out;
  for (const auto& item : tracksInfo) {
    // An item that is not a map converts to an empty one and drops out at the id test.
    const QVariantMap track = item.toMap();
    if (!track.contains("id")) continue;
    const QString type = text(track.value("type")).toLower();
    if (type == QLatin1String("audio") || (type.isEmpty() && track.contains("channelsNumber"))) out.append(track);
  }
  return out;
}

// Negative ids are left out here, unlike in the audio list, and an untyped track is accepted.
QVariantList subtitleDialogTracks(const QVariantList& tracksInfo) {
  QVariantList out;
  for (const auto& item : tracksInfo) {
    const QVariantMap track = item.toMap();
    const QVariant id = track.value("id");
    if (!isIntegerVariant(id) || id.toLongLong() < 0) continue;
    const QString type = text(track.value("type"));
    // The host reports its subtitle tracks as "subtitle"; older reports say "text".
    if (type == QLatin1String("text") || type == QLatin1String("subtitle") || type.isEmpty()) out.append(track);
  }
  return out;
}

// Joins language, channel count and description: "English", 6 and "Surround" give "English • 6ch •
// Surround". The name stands in for the language only when language and description are both empty
// and it is not a generic "Audio Track ..." name; with nothing to show, the id makes the label.
QString audioTrackLabel(const QVariantMap& track) {
  QString language = text(track.value("language"));
  const QString description = text(track.value("description"));
  const QString name = text(track.value("name"));
  if (language.isEmpty() && description.isEmpty() && !name.isEmpty() &&
      !name.toLower().startsWith(QLatin1String("audio track")))
    language = name;
  const qint64 id = track.value("id").toLongLong();
  if (id == -1) return QStringLiteral("Disable Audio");
  QStringList parts;
  if (!language.isEmpty()) parts << language;
  // A missing or unreadable count converts to 0, which leads to the second key and then to no
  // channel part.
  qint64 channels = track.value("channelsNumber").toLongLong();
  if (channels <= 0) channels = track.value("channels").toLongLong();
  if (channels > 0) parts << QStringLiteral("%1ch").arg(channels);
  if (!description.isEmpty() && description != language) parts << description;
  if (parts.isEmpty()) return QStringLiteral("Track %1").arg(id);
  return parts.join(QString::fromUtf8(" \u2022 "));
}

// A part that repeats an earlier one exactly is dropped: language "English", description "English"
// and name "SDH" give "English • SDH".
QString subtitleTrackLabel(const QVariantMap& track) {
  const QString language = text(track.value("language"));
  const QString description = text(track.value("description"));
  const QString name = text(track.value("name"));
  QStringList parts;
  if (!language.isEmpty()) parts << language;
  if (!description.isEmpty() && description != language) parts << description;
  if (!name.isEmpty() && name != language && name != description) parts << name;
  if (parts.isEmpty()) return QStringLiteral("Subtitle Track %1").arg(track.value("id").toLongLong());
  return parts.join(QString::fromUtf8(" \u2022 "));
}

}  // namespace app
