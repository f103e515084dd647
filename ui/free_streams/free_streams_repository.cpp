/*
 * Turns the catalogue's answer into the records the pages use, and holds the rules shared by
 * playing and saving a playlist. Loading asks a replaceable source, converts the answer and
 * reduces every failure to one of two messages. The other functions keep no state: they check
 * addresses, look a playlist up among the saved providers by its address, and build the provider
 * record under a name that is still free.
 */
#include "free_streams/free_streams_repository.h"

#include <QUrl>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "records/provider_details.h"
#include "window_context/window_context.h"

namespace app::free_streams {

namespace {
FreeStreamsPlaylist playlistOf(const catalog::FreeStreamsPlaylistDto& d) {
  return {d.fileName, d.countryCode, d.countryName, d.displayTitle, d.downloadUrl};
}
}  // namespace

FreeStreamsResult FreeStreamsResult::fromDto(const catalog::FreeStreamsResultDto& dto) {
  FreeStreamsResult r;
  for (const auto& s : dto.sections) {
    LanguageSection section{s.languageCode, s.languageName, {}};
    for (const auto& p : s.playlists) section.playlists.append({playlistOf(p), s.languageName});
    r.sections.append(section);
  }
  // Recommended playlists arrive outside any language section, so no language name is at hand for
  // them.
  for (const auto& p : dto.recommended) r.recommended.append({playlistOf(p), QStringLiteral("Unknown")});
  if (dto.userCountry) r.userCountry = CountryInfo{dto.userCountry->code, dto.userCountry->name};
  r.userLanguageNames = dto.userLanguageNames;
  return r;
}

toolkit::Future<FreeStreamsResult> FreeStreamsRepository::load(const QLocale& locale) {
  using Answer = catalog::CatalogResult<std::optional<catalog::FreeStreamsResultDto>>;
  auto& source = context_.service<FreeStreamsSource>();
  toolkit::Future<Answer> asked =
      source.load ? source.load(locale) : catalog::CatalogClient::instance(context_).loadFreeStreams(locale);
  toolkit::Promise<FreeStreamsResult> result;
  asked.then(
      nullptr,
      [result](const Answer& answer) {
        // This test must come before the general one, which would also catch a 504 and give the
        // less helpful message.
        if (answer.isFailure() && answer.error() == QStringLiteral("HTTP 504")) return result.fail(kNoConnectionMessage);
        if (!answer.hasValue() || !answer.value()) return result.fail("Failed to load free streams from catalog");
        result.complete(FreeStreamsResult::fromDto(*answer.value()));
      },
      [result](const toolkit::FutureError&) { result.fail("Failed to load free streams from catalog"); });
  return result.future();
}

std::optional<QString> FreeStreamsRepository::getSavedProviderName(const catalog::CatalogService& service,
                                                                   const QString& url) {
  // An empty address would otherwise match a provider whose own M3U address is empty.
  if (url.isEmpty()) return std::nullopt;
  for (const auto& [name, provider] : service.providers())
    if (provider.providerDetail.m3uUrl == url) return name;
  return std::nullopt;
}

bool FreeStreamsRepository::isPlaylistSaved(const catalog::CatalogService& service, const QString& url) {
  return getSavedProviderName(service, url).has_value();
}

bool isPlayableStreamUrl(const QString& url) {
  const QUrl parsed(url.trimmed());
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  static const QStringList schemes{"http", "https", "rtsp", "rtmp", "rtp", "udp"};
  return schemes.contains(parsed.scheme().toLower());
}

bool isWebPlaylistUrl(const QString& url) {
  const QUrl parsed(url.trimmed());
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && !parsed.host().isEmpty() && (scheme == "http" || scheme == "https");
}

QString uniqueProviderName(const catalog::CatalogService& service, const QString& base) {
  if (!service.provider(base)) return base;
  // With "A" and "A (2)" both taken, n = 2 fails and n = 3 gives "A (3)".
  for (int n = 2;; ++n) {
    const QString candidate = base + " (" + QString::number(n) + ")";
    if (!service.provider(candidate)) return candidate;
  }
}

catalog::ProviderDetails playlistProvider(const FreeStreamsPlaylist& playlist, const QString& name) {
  catalog::ProviderDetails d;
  d.name = name;
  d.m3uUrl = playlist.downloadUrl;
  d.isM3u8 = false;
  d.vodEnabled = false;
  d.enabled = true;
  d.epgEnabled = true;
  d.filterAdult = true;
  return d;
}

}  // namespace app::free_streams
