/*
 * Decides whether a row's text matches a typed query, and measures and normalises titles for
 * comparison. A query is split once into words, then SearchTextMatcher tests each text against
 * them, answering from its cache where it can and otherwise through SearchUtils::matchesAllWords.
 * That test prefers the native core and falls back to a local substring search.
 */
#include "search/search_utils.h"

#include <algorithm>
#include <vector>

#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app {

QStringList SearchUtils::splitSearchQuery(StringMemoizer& memo, const QString& text) {
  QStringList words = memo.splitWords(text);
  words.removeAll(QString());
  return words;
}

bool SearchUtils::matchesAllWords(StringMemoizer& memo, const QString& text, const QStringList& words) {
  if (zenthra::NativeCatalogParser::instance().available()) {
    const QString joined = words.join(' ');
    if (joined.isEmpty()) return false;
    try {
      return zenthra::Zenthra::matchesAllWords(text, joined);
    } catch (...) {
      // Falls through to the local test: a row is never lost to a core error.
    }
  }
  if (words.isEmpty()) return false;
  const QString lower = memo.toLowerCase(text);
  // Words match as substrings, so "new" matches "News HD". Only the text is lower-cased here: a
  // word "New" would find nothing.
  return std::all_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); });
}

double SearchUtils::normalizedLevenshtein(const QString& a, const QString& b) {
  if (a == b) return 0.0;
  const qsizetype n = b.size();
  // Two rows replace the full table. previous[j] is the distance from the part of a read so far to
  // the first j units of b, so it starts as 0, 1, 2 and so on.
  std::vector<qsizetype> previous(static_cast<size_t>(n + 1)), current(static_cast<size_t>(n + 1));
  for (qsizetype j = 0; j <= n; ++j) previous[static_cast<size_t>(j)] = j;
  for (qsizetype i = 0; i < a.size(); ++i) {
    current[0] = i + 1;
    for (qsizetype j = 0; j < n; ++j) {
      const qsizetype cost = a[i] == b[j] ? 0 : 1;
      current[static_cast<size_t>(j + 1)] =
          std::min({current[static_cast<size_t>(j)] + 1, previous[static_cast<size_t>(j + 1)] + 1,
                    previous[static_cast<size_t>(j)] + cost});
    }
    std::swap(previous, current);
  }
  // After the last swap the finished row is in previous. "new" against "news" needs one insertion,
  // 1 / 4 = 0.25; an empty text against "ab" gives 2 / 2 = 1.0.
  const qsizetype longer = std::max(a.size(), b.size());
  return longer == 0 ? 0.0 : static_cast<double>(previous[static_cast<size_t>(n)]) / static_cast<double>(longer);
}

QString SearchUtils::normalizePlexText(const QString& text) {
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  bool gap = false;
  for (QChar c : lower) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      // A gap is written only before the next kept character, so neither end gets a space:
      // "Spider-Man: 2!" becomes "spider man 2". Accented letters count as gaps too, "Amélie"
      // giving "am lie".
      if (gap && !out.isEmpty()) out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

SearchTextMatcher::SearchTextMatcher(toolkit::WindowContext& context)
    : memo_(context.service<StringMemoizer>()) {}

bool SearchTextMatcher::matchesAllWords(const QString& text, const QStringList& words) {
  if (words.isEmpty()) return false;
  const QString key = memo_.toLowerCase(text) + '|' + words.join('|');
  // Tests whether an entry exists, not its value, so a stored false is reused as well.
  if (auto hit = cache_.get(key)) return *hit;
  const bool result = SearchUtils::matchesAllWords(memo_, text, words);
  cache_.put(key, result);
  return result;
}

}  // namespace app
