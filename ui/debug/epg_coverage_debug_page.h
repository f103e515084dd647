#pragma once
// `EpgCoverageDebugPage`: the window's coverage model as a card (figures,
// status, a check button), its report, one card per provider, and three
// buttons: "Force EPG Update" (asks the core to sync every provider and says
// whether it started), "Reset All Baselines" and "Refresh Coverage".
//
// Keys (key-down only): with no button focused Up/Down scroll by 100 px and
// Down at the end focuses the first button; with a button focused
// Left/Right move between buttons, Up leaves them; back leaves the buttons,
// else closes the page. GUI thread only; the page owns its focus nodes.
#include <functional>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "focus/key_event.h"
#include "future/future.h"
#include "view/view.h"

class QScrollArea;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

class DebugActionButton;
class EpgCoverageModel;

class EpgCoverageDebugPage : public toolkit::View {
 public:
  // The sync trigger (default: the catalogue client's forced refresh).
  using ForceSync = std::function<toolkit::Future<bool>()>;

  explicit EpgCoverageDebugPage(toolkit::WindowContext& context, ForceSync forceSync = {}, QWidget* parent = nullptr);
  ~EpgCoverageDebugPage() override;

  static QString formatReportValue(const QVariant& value, const QDateTime& now);
  static QString formatRelativeTime(const QDateTime& time, const QDateTime& now);
  static QString formatAbsoluteTimestamp(const QDateTime& time);
  static QString formatUnit(qint64 n, const QString& word, bool future);
  static QString formatDuration(qint64 ms);

  int focusedButton() const { return focused_button_; }
  int scrollOffset() const;
  // The report lines shown, "key: value".
  QStringList reportLines() const;

  void forceUpdate();
  void resetBaselines();
  void refreshCoverage();

 protected:
  void rebuild() override;

 private:
  toolkit::KeyResult handleKey(const toolkit::KeyEvent& event);
  void focusButton(int index);
  void unfocusButtons();
  void toast(const QString& text, int ms);

  toolkit::WindowContext& context_;
  EpgCoverageModel& model_;
  ForceSync force_sync_;
  toolkit::FocusScope* scope_ = nullptr;
  toolkit::FocusNode* page_node_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  DebugActionButton* buttons_[3] = {nullptr, nullptr, nullptr};
  int focused_button_ = -1;
};

}  // namespace app
