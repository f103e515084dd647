#pragma once
// The toast shown when a list's entry cannot become a details page (its
// stored record is unreadable or lacks what the page needs); the list stays.
#include <QString>

namespace app {

inline QString detailsUnavailableText(const QString& title) {
  return title.isEmpty() ? QStringLiteral("Cannot open the details: the entry's record is incomplete.")
                         : QStringLiteral("Cannot open the details of \"") + title +
                               QStringLiteral("\": its record is incomplete.");
}

}  // namespace app
