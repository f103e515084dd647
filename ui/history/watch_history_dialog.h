#pragma once
// `WatchHistoryDialog`, the "/watch_history" page: what the user watched
// last in three rows, TV channels (the channel history, newest first),
// movies and TV series (one card per series, its latest episode). Picking a
// channel closes the page and plays it again; picking a movie or a series
// looks the record up in the catalogue while the page stays, then replaces
// the page with the details route ("/stream_details", "/series_details"); a
// miss says so in the page's message bar.
//
// Keys (key-down only): Left/Right move in a row, Up/Down between rows (no
// wrap), select launches, back closes. The page only reads the history.
// What it reaches outside goes through `WatchHistoryPorts` (defaults: the
// window's history manager, catalogue client, content store, launch
// functions and navigator). GUI thread only; the page owns its focus node.
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QVariantMap>

#include "focus/key_event.h"
#include "future/future.h"
#include "records/catalog_result.h"
#include "records/catalog_summaries.h"
#include "records/channel_launch.h"
#include "records/epg_records.h"
#include "records/watch_history_item.h"
#include "records/watch_history_rules.h"
#include "records/xchannel.h"
#include "ports/port_members.h"
#include "view/view.h"

class QLabel;
class QScrollArea;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

class WatchHistoryManager;

inline const QString kWatchHistoryRoute = QStringLiteral("/watch_history");

struct WatchHistoryPorts {
  std::function<WatchHistoryManager*()> manager;
  std::function<toolkit::Future<catalog::CatalogResult<QList<catalog::VodSummaryDto>>>(const QString&)> searchVod;
  std::function<toolkit::Future<catalog::CatalogResult<QList<catalog::SeriesSummaryDto>>>(const QString&)> searchSeries;
  std::function<toolkit::Future<catalog::CatalogResult<QList<catalog::EpgEventDto>>>(const QString&, const QDateTime&,
                                                                                      const QDateTime&)>
      epgWindow;
  // The series id the content store keeps for a provider's series name.
  std::function<toolkit::Future<std::optional<QString>>(const QString& provider, const QString& name)> findSeriesId;
  // Starts a channel of the history as its entry recorded it (provider included).
  std::function<void(const ChannelLaunch&)> launchChannel;
  // Pushes a details route with the arguments the details routes read:
  // {"item": the movie's or series' record as a QJsonObject, "providerName"}.
  std::function<void(const QString& route, const QVariantMap& arguments)> openDetails;

  // Fills every member left empty with the window's own services. The
  // window's set (`context.service<WatchHistoryPorts>()`) is filled so at
  // start; a dialog takes it for the members its caller left empty.
  void ensureDefaults(toolkit::WindowContext& context);

  static auto members() {
    return std::make_tuple(portMember("manager", &WatchHistoryPorts::manager),
                           portMember("searchVod", &WatchHistoryPorts::searchVod),
                           portMember("searchSeries", &WatchHistoryPorts::searchSeries),
                           portMember("epgWindow", &WatchHistoryPorts::epgWindow),
                           portMember("findSeriesId", &WatchHistoryPorts::findSeriesId),
                           portMember("launchChannel", &WatchHistoryPorts::launchChannel),
                           portMember("openDetails", &WatchHistoryPorts::openDetails));
  }
};

class WatchHistoryDialog : public toolkit::View {
 public:
  explicit WatchHistoryDialog(toolkit::WindowContext& context, WatchHistoryPorts ports = {}, QWidget* parent = nullptr);
  ~WatchHistoryDialog() override;

  const QList<catalog::XChannelHistory>& channels() const { return channels_; }
  const QList<MovieWatchHistoryItem>& movies() const { return movies_; }
  const QList<EpisodeWatchHistoryItem>& series() const { return series_; }
  watch_history::Selection selection() const { return selection_; }
  bool loaded() const { return loaded_; }
  QString sectionTitle(int section) const;
  // The filled share of a movie's or series' progress bar; none without a bar.
  std::optional<double> progressShareOf(int section, int item) const;
  QString nameWithProvider(const QString& name, const QString& provider) const;
  QString channelSubtitle(const catalog::XChannel& channel) const;
  int pageOffset() const;
  int rowOffset(int section) const;

  // Acts on the selected entry.
  void launchSelected();

 protected:
  void rebuild() override;

 private:
  class Row;
  toolkit::KeyResult handleKey(const toolkit::KeyEvent& event);
  void launchEntry(int section, int item);
  void loadWatchHistory();
  toolkit::Future<toolkit::Done> preloadEpgTitles();
  void launchMovie(const MovieWatchHistoryItem& entry);
  void launchSeries(const EpisodeWatchHistoryItem& entry);
  void trySeriesProviders(const EpisodeWatchHistoryItem& entry, QStringList providers);
  void trySeriesFallback(const EpisodeWatchHistoryItem& entry, QStringList providers);
  void openSeries(const EpisodeWatchHistoryItem& entry, const catalog::XSeriesInfo& info);
  void replaceWithDetails(const QString& route, const QVariantMap& arguments);
  void notFound(const QString& text);
  void scrollToSelection();

  toolkit::WindowContext& context_;
  WatchHistoryPorts ports_;
  toolkit::FocusScope* scope_ = nullptr;
  toolkit::FocusNode* main_node_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* titles_[3] = {nullptr, nullptr, nullptr};
  Row* rows_[3] = {nullptr, nullptr, nullptr};
  QList<catalog::XChannelHistory> channels_;
  QList<MovieWatchHistoryItem> movies_;
  QList<EpisodeWatchHistoryItem> series_;
  QHash<QString, QString> epg_titles_;
  watch_history::Selection selection_;
  bool loaded_ = false;
  bool launching_ = false;
};

}  // namespace app
