/*
 * Keeps the search history as one JSON text in the preferences. `load` turns that text into a
 * list, while `add` changes the caller's list in place and then rewrites the whole preference
 * through `store`.
 */
#include "search/search_history.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "utils/logger.h"
#include "utils/preferences.h"

namespace app {

QStringList SearchHistory::load(const std::shared_ptr<Preferences>& prefs) {
  if (!prefs) return {};
  // A preference that was never set reads as "[]", giving an empty list without the warning below.
  const QString text = prefs->getString(kKey).value_or(QStringLiteral("[]"));
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isArray()) {
    logW("Search history is not a list of texts; showing none");
    return {};
  }
  QStringList history;
  for (const QJsonValue& value : doc.array()) {
    // One entry of another kind rejects the whole list: ["a", 1] gives nothing, not "a".
    if (!value.isString()) {
      logW("Search history is not a list of texts; showing none");
      return {};
    }
    history << value.toString();
  }
  return history;
}

void SearchHistory::store(const QStringList& history, const std::shared_ptr<Preferences>& prefs) {
  if (!prefs) return;
  const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(history)).toJson(QJsonDocument::Compact));
  prefs->setString(kKey, text);
}

void SearchHistory::add(QStringList& history, const QString& term, const std::shared_ptr<Preferences>& prefs) {
  history.removeAll(term);
  history.append(term);
  store(history, prefs);
  logI(QStringLiteral("Updated search history (%1 items): ").arg(history.size()) + history.join(", "));
}

}  // namespace app
