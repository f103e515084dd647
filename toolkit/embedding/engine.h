#pragma once
// The UI engine of one window and the view controller that runs it.
//
// An `Engine` is made from an engine project: it loads the UI library with
// dlopen and finds its entry, but starts nothing. A `ViewController` takes an
// engine over, makes a transparent view of a given size and starts one app
// instance on it with the engine's messenger. Destroying the view controller
// stops the app instance, then deletes the view, then ends the messenger; so
// everything that holds the engine's messenger (channels) must go first.
// GUI thread only.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "messenger/in_process_messenger.h"

namespace toolkit::embedding {

struct EngineProject {
  std::filesystem::path assets_path;
  std::filesystem::path icu_data_path;
  std::filesystem::path aot_library_path;  // the UI library ("app.so")
  std::vector<std::string> entrypoint_arguments;
};

class Engine {
 public:
  // Null with `error` set when the library cannot be loaded or lacks the entry.
  static std::unique_ptr<Engine> create(const EngineProject& project, std::string* error);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The host's end; valid as long as the engine.
  messaging::BinaryMessenger& messenger() { return link_->host_end(); }
  const EngineProject& project() const { return project_; }
  bool running() const { return instance_ != nullptr; }

 private:
  friend class ViewController;
  Engine(EngineProject project, void* library, void* start, void* stop);
  bool run(QWidget* view, std::string* error);
  void stop();

  EngineProject project_;
  void* library_;
  void* start_;
  void* stop_;
  void* instance_ = nullptr;
  std::unique_ptr<messaging::MessengerLink> link_;
};

class ViewController {
 public:
  // Null with `error` set when the app does not start; the engine is then
  // destroyed with the partial view.
  static std::unique_ptr<ViewController> create(int width, int height, std::unique_ptr<Engine> engine,
                                                std::string* error);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() { return engine_.get(); }
  // The view: a parentless widget until the host places it in its window.
  QWidget* view() { return view_; }

 private:
  ViewController(std::unique_ptr<Engine> engine, QWidget* view);
  std::unique_ptr<Engine> engine_;
  QPointer<QWidget> view_;  // the window that holds the view may delete it first
};

}  // namespace toolkit::embedding
