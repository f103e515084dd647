#pragma once
// The host's side of one window's UI engine: finds the data folder, starts the
// engine on a view inside the window and offers the engine's messenger to the
// channels.
//
// The view is a transparent child of the window, stacked above the video;
// the window places it. The engine's messenger lives as long as this object,
// so every channel on it must be destroyed first. GUI thread only.

#include <QPointer>
#include <filesystem>
#include <memory>

#include "channel/handler_window.h"
#include "embedding/engine.h"

class QWidget;

namespace orvel::window {

class VexelEngine : public channel::EngineView {
 public:
  VexelEngine() = default;
  ~VexelEngine() override;

  // The folder "data" beside the executable: "app.so", "icudtl.dat", "vexel_assets".
  static std::filesystem::path GetDataDirectory();

  // Starts the UI library of `dataDirectory` on a view of 800 x 600 made a
  // child of `parent`. False after a logged failure; then nothing runs.
  bool Initialize(QWidget* parent, const std::filesystem::path& dataDirectory);

  // Null (with a warning) before a successful Initialize.
  toolkit::messaging::BinaryMessenger* GetMessenger();
  QWidget* View() const { return vexelWindow_; }

  void SetViewVisible(bool visible) override;
  void SetViewOpacity(double level) override;
  bool visible() const { return visible_; }
  double alpha() const { return alpha_; }

 private:
  std::unique_ptr<toolkit::embedding::ViewController> viewController_;
  QPointer<QWidget> vexelWindow_;
  bool visible_ = true;
  double alpha_ = 1.0;
};

}  // namespace orvel::window
