#pragma once
// The base of every screen and panel: a QWidget with the life-cycle the UI
// code relies on.
//
// - `isMounted()`: true from construction until destruction starts; queued
//   work captures `aliveToken()` (or a QPointer to the view) and checks it.
// - `setState(change)`: runs `change` at once, then schedules one `rebuild()`
//   and one repaint for the next turn of the GUI loop, however many times
//   `setState` is called before then. `setState` on a view that is being
//   destroyed does nothing (not even the change).
// - `addPostFrameCallback(fn)`: runs `fn` once, after the next scheduled
//   rebuild has run and the repaint has been requested (or in the next turn
//   when none is scheduled); dropped when the view is destroyed first.
//
// Subclasses put the state-to-children work in `rebuild()` and paint in
// `paintEvent`; they must call `beginDispose()` first in their destructor when
// they own work that could call back while their members are destroyed.
// GUI-thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

namespace toolkit {


class View : public QWidget {
  Q_OBJECT
 public:
  explicit View(QWidget* parent = nullptr);
  ~View() override;

  bool isMounted() const { return *alive_; }
  // Shared flag that turns false when destruction starts.
  std::shared_ptr<const bool> aliveToken() const { return alive_; }

  void setState(const std::function<void()>& change);
  void addPostFrameCallback(std::function<void()> callback);

  // How many rebuilds have run (for tests and diagnostics).
  int rebuildCount() const { return rebuild_count_; }

 protected:
  virtual void rebuild() {}
  void beginDispose() { *alive_ = false; }

 private:
  void schedule();
  void flush();

  std::shared_ptr<bool> alive_;
  bool dirty_ = false;
  bool flush_scheduled_ = false;
  int rebuild_count_ = 0;
  std::vector<std::function<void()>> post_frame_;
};

}  // namespace toolkit
