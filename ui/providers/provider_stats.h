#pragma once
// `ProviderStatsPage`: for one provider, a table of what the system holds
// for it (live, movie and series categories and items from the catalogue's
// cached summaries; the guide's coverage and the guide store's meta map,
// read in the background worker) and two buttons: "Clear Cache" runs the
// guide's retention policy (catch-up archives kept) and reports how many
// programmes went; "Refresh Data" does the same and then asks the core to
// sync the provider, succeeding only when the core accepted the trigger.
//
// Guide rows say what they count: "EPG Channels" (guide channels),
// "Channels with EPG" (channels that have guide data), "EPG Programs"
// (programmes, from the guide store).
//
// While the window's catalogue has heard of a sync of the provider, a first
// row "Sync" follows it record by record: "Running" with the step's progress
// as the drawer's status line gives it, then "Done" or "Failed" with the
// result or the reason.
//
// Keys: Down/Up scroll the table by 60 px whatever has focus; Right/Left
// move between the table and the two buttons; back pops the page. Each
// button is disabled while its action runs. GUI thread only.
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "future/future.h"
#include "notify/broadcast_stream.h"
#include "view/view.h"

class QScrollArea;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

struct ProviderStats {
  qint64 liveCategories = 0;
  qint64 liveChannels = 0;
  qint64 vodCategories = 0;
  qint64 vodStreams = 0;
  qint64 seriesCategories = 0;
  qint64 seriesStreams = 0;
  qint64 epgChannels = 0;
  qint64 channelsWithEpg = 0;
  qint64 epgPrograms = 0;
  std::optional<QDateTime> epgUpdated;
  std::optional<QDateTime> earliestProgram;
  std::optional<QDateTime> latestProgram;
  std::optional<bool> epgCompleted;
  qint64 channelsWithEpgId = 0;
  qint64 totalChannels = 0;
};

struct StatsRow {
  QString metric;
  QString value;
  QString details;
};

class ProviderStatsPage : public toolkit::View {
  Q_OBJECT
 public:
  ProviderStatsPage(toolkit::WindowContext& context, const QString& providerName, QWidget* parent = nullptr);
  ~ProviderStatsPage() override;

  const QString& providerName() const { return provider_name_; }
  // The table's rows for `stats`, times read against `now`.
  static QList<StatsRow> rowsFor(const ProviderStats& stats, const QDateTime& now);
  static QString formatAgo(const QDateTime& time, const QDateTime& now);
  static QString formatUntil(const QDateTime& time, const QDateTime& now);
  static QString formatCount(qint64 value);  // "#,###"

  // Loaded figures (none while loading or after a failure).
  const std::optional<ProviderStats>& stats() const { return stats_; }
  bool loading() const { return loading_; }
  QList<StatsRow> rows() const;
  int tableOffset() const;

  toolkit::Future<toolkit::Done> clearProviderCache();
  toolkit::Future<toolkit::Done> refreshProviderData();

 protected:
  void rebuild() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Table;
  class Button;
  toolkit::Future<std::optional<ProviderStats>> loadStats();
  ProviderStats statsOf(const QString& name, const std::optional<QJsonObject>& meta,
                        const QJsonObject& coverage) const;
  void reload();
  toolkit::Future<bool> runRetention();
  void toast(const QString& text, int ms);
  std::optional<StatsRow> syncRow() const;

  toolkit::WindowContext& context_;
  QString provider_name_;
  std::optional<ProviderStats> stats_;
  bool loading_ = true;
  toolkit::FocusScope* scope_ = nullptr;
  Table* table_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  toolkit::FocusNode* table_node_ = nullptr;
  Button* clear_ = nullptr;
  Button* refresh_ = nullptr;
  QWidget* message_ = nullptr;
  int generation_ = 0;
  toolkit::Subscription sync_progress_;
};

}  // namespace app
