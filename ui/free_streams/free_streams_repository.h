#pragma once
// The free-streams catalogue as the pages use it: immutable records made
// afresh from every answer of the core's free-streams route, the loader
// (`FreeStreamsRepository::load`), the saved-provider lookups, and the one
// check of which stream addresses may be handed to the player.
//
// `load` takes the window's catalogue client on demand (made on first use
// over the window's local server), so it works before any provider exists.
// Tests replace the source with `FreeStreamsSource::load`. GUI thread only.
#include <functional>
#include <optional>

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "future/future.h"
#include "records/catalog_result.h"
#include "records/free_streams_result_dto.h"

namespace toolkit {
class WindowContext;
}
namespace app::catalog {
class CatalogService;
struct ProviderDetails;
}  // namespace app::catalog

namespace app::free_streams {

struct CountryInfo {
  QString code, name;
  QString displayName() const { return name.isEmpty() ? code : name; }
};

struct FreeStreamsPlaylist {
  QString fileName, countryCode, countryName, displayTitle, downloadUrl;
  QString providerDisplayName() const { return QStringLiteral("Free Streams - ") + displayTitle; }
};

struct PlaylistView {
  FreeStreamsPlaylist playlist;
  QString languageName;
};

struct LanguageSection {
  QString languageCode, languageName;
  QList<PlaylistView> playlists;
};

struct FreeStreamsResult {
  QList<LanguageSection> sections;
  QList<PlaylistView> recommended;
  std::optional<CountryInfo> userCountry;
  QStringList userLanguageNames;

  static FreeStreamsResult fromDto(const catalog::FreeStreamsResultDto& dto);
};

// The core answers 504 when the catalogue's source gave no answer at all.
inline constexpr const char* kNoConnectionMessage = "Free streams need an internet connection.";

// Where the catalogue comes from; null `load`: the window's catalogue client.
struct FreeStreamsSource {
  std::function<toolkit::Future<catalog::CatalogResult<std::optional<catalog::FreeStreamsResultDto>>>(
      const QLocale& locale)>
      load;
};

class FreeStreamsRepository {
 public:
  explicit FreeStreamsRepository(toolkit::WindowContext& context) : context_(context) {}

  // Fails with kNoConnectionMessage when the core could not reach the
  // catalogue's source, else with "Failed to load free streams from catalog"
  // when the core gives no catalogue.
  toolkit::Future<FreeStreamsResult> load(const QLocale& locale);

  static std::optional<QString> getSavedProviderName(const catalog::CatalogService& service, const QString& url);
  static bool isPlaylistSaved(const catalog::CatalogService& service, const QString& url);

 private:
  toolkit::WindowContext& context_;
};

// The player opens files and devices too: a playlist's entries are played
// only over http, https, rtsp, rtmp, rtp and udp.
bool isPlayableStreamUrl(const QString& url);
// Saved playlists must be web addresses.
bool isWebPlaylistUrl(const QString& url);
// The base name, or base + " (n)" for the first n from 2 that is free.
QString uniqueProviderName(const catalog::CatalogService& service, const QString& base);
// The M3U provider a played or saved playlist becomes.
catalog::ProviderDetails playlistProvider(const FreeStreamsPlaylist& playlist, const QString& name);

}  // namespace app::free_streams
