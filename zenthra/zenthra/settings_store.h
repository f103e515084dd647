#pragma once
// SettingsStore: the core's settings database (text key-value pairs). Owns its
// handle until `close`; a closed store raises "SettingsStore has been closed".
#include <cstdint>

#include <QString>

#include "zenthra/owned_handle.h"

namespace zenthra {

class SettingsStore : public StoreFacade {
 public:
  // Raises ZenthraException "Failed to open settings database: <last error>".
  explicit SettingsStore(const QString& path);

  QString get(const QString& key, const QString& defaultValue);
  int64_t getInt(const QString& key, int64_t defaultValue);
  bool getBool(const QString& key, bool defaultValue);
  void set(const QString& key, const QString& value);
  void setInt(const QString& key, int64_t value);
  void setBool(const QString& key, bool value);
  // The JSON object text as the core gives it; "{}" on failure.
  QString getAllJson();
};

}  // namespace zenthra
