// The UI's reader of the core's JSON answers: every accessor either answers
// or refuses with JsonReadError (nothing else escapes, no undefined
// behaviour on any number); the first present, non-null key wins; a strict
// integer is exactly the number given; a lenient one equals the strict one
// wherever the strict one answers; objects are read down to any depth.
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "rest/json_reader.h"

namespace {

using toolkit::JsonReadError;
using toolkit::JsonReader;

template <typename Read>
bool refused(Read&& read) {
  try {
    read();
    return false;
  } catch (const JsonReadError&) {
    return true;
  }
}

// Every refusal is a thrown exception, slow under the sanitizers: a budget of
// fields per input keeps one wide, deep document from reading as a hang.
constexpr int kFieldBudget = 256;

void check_field(const JsonReader& reader, const char* key, int depth, int& budget) {
  if (--budget < 0) return;
  const JsonReader::Keys keys = {key, "fallback"};
  const auto found = reader.find(keys);
  const QJsonValue first = reader.object().value(QLatin1String(key));
  const QJsonValue second = reader.object().value(QLatin1String("fallback"));
  if (!first.isUndefined() && !first.isNull()) {
    FUZZ_CHECK(found && *found == first);
  } else if (!second.isUndefined() && !second.isNull()) {
    FUZZ_CHECK(found && *found == second);
  } else {
    FUZZ_CHECK(!found);
  }

  FUZZ_CHECK(refused([&] { reader.optionalText(keys); }) == (found && !found->isString()));
  reader.optionalAnyText(keys);  // never refuses
  qint64 strict = 0;
  bool has_strict = false;
  const bool strict_refused = refused([&] {
    const auto value = reader.optionalInteger(keys);
    has_strict = value.has_value();
    strict = value.value_or(0);
  });
  if (has_strict) {
    FUZZ_CHECK(found && found->isDouble());
    FUZZ_CHECK(static_cast<double>(strict) == found->toDouble());
  }
  if (found && found->isDouble()) {
    const double d = found->toDouble();
    const bool whole_in_range = std::floor(d) == d && d >= -9.223372036854775808e18 && d < 9.223372036854775808e18;
    FUZZ_CHECK(strict_refused == !whole_in_range);
  }
  const qint64 lenient = reader.lenientInteger(keys, -7);
  if (has_strict) FUZZ_CHECK(lenient == strict);
  reader.lenientReal(keys, 0.5);
  reader.lenientFlag(keys, false);
  FUZZ_CHECK(refused([&] { reader.real(keys, 0); }) == (found && !found->isDouble()));
  FUZZ_CHECK(refused([&] { reader.flag(keys, false); }) == (found && !found->isBool()));
  FUZZ_CHECK(refused([&] { reader.array(keys); }) == (found && !found->isArray()));
  std::optional<JsonReader> child;
  FUZZ_CHECK(refused([&] { child = reader.child(keys); }) == (found && !found->isObject()));
  if (child && depth < 8) {
    for (const QString& name : child->object().keys()) {
      const std::string text = name.toStdString();
      check_field(*child, text.c_str(), depth + 1, budget);
    }
  }
}

}  // namespace

FUZZ_TARGET(json_reader) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (!document.isObject()) return;
  const JsonReader reader(document.object());
  int budget = kFieldBudget;
  check_field(reader, "absent", 0, budget);
  for (const QString& name : reader.object().keys()) {
    const std::string text = name.toStdString();
    check_field(reader, text.c_str(), 0, budget);
  }
}
