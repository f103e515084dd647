#pragma once
// The search history in the preference "search_history": a JSON array of
// texts, oldest first, without duplicates. A stored value that is not such
// an array reads as empty and stays as it is until a query is saved, which
// replaces it with a proper array. GUI thread.
#include <memory>

#include <QStringList>

namespace app {

class Preferences;

struct SearchHistory {
  static constexpr const char* kKey = "search_history";
  static QStringList load(const std::shared_ptr<Preferences>& prefs);
  // Removes every entry equal to `term`, appends it, stores the whole list.
  static void add(QStringList& history, const QString& term, const std::shared_ptr<Preferences>& prefs);
  static void store(const QStringList& history, const std::shared_ptr<Preferences>& prefs);
};

}  // namespace app
