// The preferences reader: a file either opens or is refused as damaged
// (PreferencesError, nothing else); what opened, once saved again with one
// more value, opens again with every value it held, of the same type and
// equal, plus the new one. A save the program made must never make its own
// next start refuse the file.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "utils/preferences.h"

namespace {

using app::Preferences;

// One folder per process (the fuzzer's workers are processes), gone at exit.
struct ScratchFolder {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("fuzz_preferences_" + std::to_string(getpid()));
  ScratchFolder() { std::filesystem::create_directories(folder); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const QString& scratch_path() {
  static const ScratchFolder scratch;
  static const QString path = QString::fromStdString((scratch.folder / "shared_preferences.json").string());
  return path;
}

std::map<QString, Preferences::Value> values_of(const Preferences& preferences) {
  std::map<QString, Preferences::Value> out;
  for (const QString& key : preferences.getKeys()) out.emplace(key, *preferences.get(key));
  return out;
}

}  // namespace

FUZZ_TARGET(preferences_reader) {
  // The writer's completions go to an application's loop, as in the program.
  static int argc = 1;
  static char name[] = "fuzz_preferences_reader";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)application;

  const QString& path = scratch_path();
  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
  }
  std::map<QString, Preferences::Value> loaded;
  try {
    auto preferences = Preferences::open(path);
    loaded = values_of(*preferences);
    preferences->setString(QStringLiteral("fuzz.touched"), QStringLiteral("yes"));
    // Released here: the store's end waits for the save.
  } catch (const app::PreferencesError&) {
    return;
  }
  loaded[QStringLiteral("fuzz.touched")] = QString(QStringLiteral("yes"));
  std::map<QString, Preferences::Value> reread;
  try {
    reread = values_of(*Preferences::open(path));
  } catch (const app::PreferencesError&) {
    FUZZ_CHECK(!"a file the store saved was refused on the next open");
  }
  FUZZ_CHECK(reread == loaded);
}
