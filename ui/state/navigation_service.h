#pragma once
// Where the user is in the browse lists of one window: provider, category,
// list kind and the last movie or series opened. Nothing is stored on disk;
// the playback state copies these members into its saved record.
//
// Every setter stores and notifies only when the value differs (none equals
// only none). The two maps are changed in place by the browse lists and
// notify nobody. Owned by the window's Globals; GUI thread only.

#include <optional>

#include <QMap>
#include <QString>

#include "notify/change_notifier.h"

namespace app {

class NavigationService : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  const QString& currentProviderName() const { return currentProviderName_; }
  const QString& currentCategoryIndex() const { return currentCategoryIndex_; }
  const std::optional<QString>& currentCategoryName() const { return currentCategoryName_; }
  const QString& lastListType() const { return lastListType_; }
  const std::optional<QString>& lastVodStreamId() const { return lastVodStreamId_; }
  const std::optional<QString>& lastSeriesId() const { return lastSeriesId_; }
  const std::optional<int>& lastSeriesSeasonNum() const { return lastSeriesSeasonNum_; }
  const std::optional<int>& lastSeriesEpisodeNum() const { return lastSeriesEpisodeNum_; }
  const std::optional<QString>& lastSeriesName() const { return lastSeriesName_; }
  const std::optional<QString>& lastSeriesYear() const { return lastSeriesYear_; }
  bool isSubScreenActive() const { return isSubScreenActive_; }

  void setCurrentProviderName(const QString& value) { assign(currentProviderName_, value); }
  void setCurrentCategoryIndex(const QString& value) { assign(currentCategoryIndex_, value); }
  void setCurrentCategoryName(const std::optional<QString>& value) { assign(currentCategoryName_, value); }
  void setLastListType(const QString& value) { assign(lastListType_, value); }
  void setLastVodStreamId(const std::optional<QString>& value) { assign(lastVodStreamId_, value); }
  void setLastSeriesId(const std::optional<QString>& value) { assign(lastSeriesId_, value); }
  void setLastSeriesSeasonNum(const std::optional<int>& value) { assign(lastSeriesSeasonNum_, value); }
  void setLastSeriesEpisodeNum(const std::optional<int>& value) { assign(lastSeriesEpisodeNum_, value); }
  void setLastSeriesName(const std::optional<QString>& value) { assign(lastSeriesName_, value); }
  void setLastSeriesYear(const std::optional<QString>& value) { assign(lastSeriesYear_, value); }
  void setIsSubScreenActive(bool value) { assign(isSubScreenActive_, value); }

  // Last category id and name per key, filled by the browse lists.
  QMap<QString, QString>& lastCategoryIdMap() { return lastCategoryIdMap_; }
  QMap<QString, QString>& lastCategoryNameMap() { return lastCategoryNameMap_; }

 private:
  template <typename T>
  void assign(T& member, const T& value) {
    if (member == value) return;
    member = value;
    notifyListeners();
  }

  QString currentProviderName_;
  QString currentCategoryIndex_;
  std::optional<QString> currentCategoryName_;
  QString lastListType_ = "tv";
  std::optional<QString> lastVodStreamId_;
  std::optional<QString> lastSeriesId_;
  std::optional<int> lastSeriesSeasonNum_;
  std::optional<int> lastSeriesEpisodeNum_;
  std::optional<QString> lastSeriesName_;
  std::optional<QString> lastSeriesYear_;
  bool isSubScreenActive_ = false;
  QMap<QString, QString> lastCategoryIdMap_;
  QMap<QString, QString> lastCategoryNameMap_;
};

}  // namespace app
