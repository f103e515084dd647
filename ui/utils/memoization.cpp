/*
 * Computes lower-cased texts and word lists once and serves repeats from two caches. Both are
 * keyed by the raw text, so texts that differ only in case or spacing take separate entries.
 */
#include "utils/memoization.h"

#include <QRegularExpression>

#include "window_context/window_context.h"

namespace app {

StringMemoizer::StringMemoizer(toolkit::Clock& clock, MemoryMonitor& monitor)
    : lower_(kLowerCaseCapacity, clock, monitor), words_(kWordsCapacity, clock, monitor) {}

StringMemoizer::StringMemoizer(toolkit::WindowContext& context)
    : StringMemoizer(context.clock(), context.service<MemoryMonitor>()) {}

QString StringMemoizer::toLowerCase(const QString& text) {
  if (auto cached = lower_.get(text)) return *cached;
  QString lowered = text.toLower();
  lower_.put(text, lowered);
  return lowered;
}

QStringList StringMemoizer::splitWords(const QString& text) {
  if (auto cached = words_.get(text)) return *cached;
  static const QRegularExpression kWhiteSpace("\\s+");
  // Trimming comes first: untrimmed, " a b" would split into "", "a" and "b".
  QStringList words = text.trimmed().toLower().split(kWhiteSpace);
  words_.put(text, words);
  return words;
}

}  // namespace app
