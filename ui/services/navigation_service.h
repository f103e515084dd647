#pragma once
// The browse position of one window's UI: provider, category, list kind and
// the last movie and series, shared by every screen. One per window
// (`WindowContext::service<NavigationService>()`); nothing is kept on disk
// (the playback state copies these members into its saved state).
//
// Each setter stores and notifies only when the value differs (none equals
// only none). The two maps are changed in place by the browse lists and
// notify nobody. GUI-thread only.
#include <optional>

#include <QMap>
#include <QString>

#include "notify/change_notifier.h"

namespace app {

class NavigationService : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  const QString& currentProviderName() const { return current_provider_name_; }
  const QString& currentCategoryIndex() const { return current_category_index_; }
  const std::optional<QString>& currentCategoryName() const { return current_category_name_; }
  const QString& lastListType() const { return last_list_type_; }
  const std::optional<QString>& lastVodStreamId() const { return last_vod_stream_id_; }
  const std::optional<QString>& lastSeriesId() const { return last_series_id_; }
  const std::optional<int>& lastSeriesSeasonNum() const { return last_series_season_num_; }
  const std::optional<int>& lastSeriesEpisodeNum() const { return last_series_episode_num_; }
  const std::optional<QString>& lastSeriesName() const { return last_series_name_; }
  const std::optional<QString>& lastSeriesYear() const { return last_series_year_; }
  bool isSubScreenActive() const { return is_sub_screen_active_; }

  void setCurrentProviderName(const QString& value) { assign(current_provider_name_, value); }
  void setCurrentCategoryIndex(const QString& value) { assign(current_category_index_, value); }
  void setCurrentCategoryName(const std::optional<QString>& value) { assign(current_category_name_, value); }
  void setLastListType(const QString& value) { assign(last_list_type_, value); }
  void setLastVodStreamId(const std::optional<QString>& value) { assign(last_vod_stream_id_, value); }
  void setLastSeriesId(const std::optional<QString>& value) { assign(last_series_id_, value); }
  void setLastSeriesSeasonNum(const std::optional<int>& value) { assign(last_series_season_num_, value); }
  void setLastSeriesEpisodeNum(const std::optional<int>& value) { assign(last_series_episode_num_, value); }
  void setLastSeriesName(const std::optional<QString>& value) { assign(last_series_name_, value); }
  void setLastSeriesYear(const std::optional<QString>& value) { assign(last_series_year_, value); }
  void setIsSubScreenActive(bool value) { assign(is_sub_screen_active_, value); }

  QMap<QString, QString> lastCategoryIdMap;
  QMap<QString, QString> lastCategoryNameMap;

 private:
  template <typename T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    notifyListeners();
  }

  QString current_provider_name_;
  QString current_category_index_;
  std::optional<QString> current_category_name_;
  QString last_list_type_ = QStringLiteral("tv");
  std::optional<QString> last_vod_stream_id_;
  std::optional<QString> last_series_id_;
  std::optional<int> last_series_season_num_;
  std::optional<int> last_series_episode_num_;
  std::optional<QString> last_series_name_;
  std::optional<QString> last_series_year_;
  bool is_sub_screen_active_ = false;
};

}  // namespace app
