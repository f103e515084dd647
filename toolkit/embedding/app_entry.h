#pragma once
// The entry that a UI library ("app.so") exports for the engine.
//
// The engine loads the library once per process (loading it again returns the
// same copy) and calls `vexel_app_start` once per window. The library must
// therefore keep everything per window in the instance it returns and nothing
// per window in its globals.
//
// Lifetimes: `messenger` and `view` stay valid until `vexel_app_stop` returns
// for that instance. `view` belongs to the engine: the app may add child
// widgets to it and must not delete it. Both functions run on the GUI thread.

namespace toolkit::messaging {
class BinaryMessenger;
}
class QWidget;

namespace toolkit::embedding {

inline constexpr int kAppEntryAbiVersion = 1;
inline constexpr const char* kAppStartSymbol = "vexel_app_start";
inline constexpr const char* kAppStopSymbol = "vexel_app_stop";

struct AppStartContext {
  int abi_version;                          // kAppEntryAbiVersion
  messaging::BinaryMessenger* messenger;    // the app's end of the engine's messenger
  QWidget* view;                            // transparent view above the window's video
  const char* const* arguments;             // entry-point arguments of the engine project
  int argument_count;
  const char* assets_path;
  const char* icu_data_path;
};

}  // namespace toolkit::embedding

extern "C" {
// Returns the new instance, or null when the app cannot start in this window.
using VexelAppStartFn = void* (*)(const toolkit::embedding::AppStartContext* context);
// Ends one instance: stops its timers and work and deletes what it created.
using VexelAppStopFn = void (*)(void* instance);
}
