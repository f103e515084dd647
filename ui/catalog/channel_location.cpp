/*
 * Finds which provider and category a channel sits in, and at what position. The client is asked
 * first, by provider name and then by channel; the service's loaded lists are scanned when there
 * is no client or name, when it knows no answer, or when a request fails. Both ways end in the
 * same promise.
 */
#include "catalog/channel_location.h"

#include <QPointer>

#include "catalog/catalog_service.h"
#include "records/catalog_api.h"
#include "utils/logger.h"

namespace app::catalog {

using Located = std::optional<ChannelLocation>;

std::optional<ChannelLocation> findCachedChannelLocation(const CatalogService& service, const QString& providerName,
                                                         const XChannel& channel) {
  for (const auto& [name, provider] : service.providers()) {
    // An empty name searches all providers, and the first match wins: if A and B both have stream
    // 7 and A comes first, A's place is returned.
    if (!providerName.isEmpty() && name != providerName) continue;
    auto channels = service.providerData.chans.find(name);
    if (channels == service.providerData.chans.end()) continue;
    for (const auto& [categoryKey, list] : *channels) {
      for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].streamId == channel.streamId) return ChannelLocation{name, categoryKey, i};
      }
    }
  }
  return std::nullopt;
}

toolkit::Future<Located> findChannelLocation(CatalogApi* client, CatalogService& service,
                                             const QString& providerName, const XChannel& channel) {
  if (!client || providerName.isEmpty())
    return toolkit::Future<Located>::ready(findCachedChannelLocation(service, providerName, channel));
  toolkit::Promise<Located> answer;
  // The guard turns null when the service is destroyed, so a late scan answers nullopt instead of
  // reading it.
  QPointer<CatalogService> guard(&service);
  auto scan = [guard, providerName, channel, answer] {
    answer.complete(guard ? findCachedChannelLocation(*guard, providerName, channel) : std::nullopt);
  };
  auto failed = [scan](const toolkit::FutureError& e) {
    logI(QStringLiteral("Error finding channel location in catalog isolate: ") + QString::fromStdString(e.message));
    scan();
  };
  // The client is the window's; it lives as long as the service does.
  client->getProviderId(providerName)
      .then(
          &service,
          [client, channel, answer, scan, failed](const ProviderId& provider) {
            // An unknown provider is no error: the cached lists may still hold the channel.
            if (!provider.isValid()) return scan();
            client->findChannelLocation(provider, channel.channelId())
                .then(
                    nullptr,
                    [answer, scan](const std::optional<ChannelLocationDto>& found) {
                      if (!found) return scan();
                      answer.complete(ChannelLocation{found->providerName, found->categoryIndex, found->channelIndex});
                    },
                    failed);
          },
          failed);
  return answer.future();
}

}  // namespace app::catalog
