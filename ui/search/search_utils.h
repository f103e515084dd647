#pragma once
// The text operations of the search drawer: splitting a query into words,
// the word test that decides whether a row matches, a normalised edit
// distance that orders Plex results and the normalisation of Plex titles.
//
// `SearchTextMatcher` caches word-test answers (1000 entries, least recently
// used out first) keyed by the lower-cased text and the words; one per
// window (a WindowContext service), shared by that window's search drawers.
// GUI thread only (the memoizer and the cache are not locked).
#include <QString>
#include <QStringList>

#include "utils/memoization.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct SearchUtils {
  // The memoizer's words of `text` without empty words; blank gives none.
  static QStringList splitSearchQuery(StringMemoizer& memo, const QString& text);
  // Every word occurs in the lower-cased text. Through the core when it is
  // loaded on this thread; words are expected lower-cased. No words: false.
  static bool matchesAllWords(StringMemoizer& memo, const QString& text, const QStringList& words);
  // Levenshtein distance over UTF-16 units divided by the longer length.
  static double normalizedLevenshtein(const QString& a, const QString& b);
  // Lower-cased, every run outside [a-z0-9] one space, trimmed.
  static QString normalizePlexText(const QString& text);
};

class SearchTextMatcher {
 public:
  static constexpr int kCapacity = 1000;
  explicit SearchTextMatcher(toolkit::WindowContext& context);
  SearchTextMatcher(StringMemoizer& memo) : memo_(memo) {}

  bool matchesAllWords(const QString& text, const QStringList& words);
  StringMemoizer& memoizer() { return memo_; }
  int cachedCount() const { return cache_.size(); }

 private:
  StringMemoizer& memo_;
  LRUCache<QString, bool> cache_{kCapacity};
};

}  // namespace app
