#pragma once
// The outcome of one catalogue question: the core's answer (`Value`), an
// answer with nothing in it (`Empty`), or no usable answer at all
// (`Failed`: transport trouble, a status other than 200, a body that does
// not decode). `value()` always gives something usable: the answer, or the
// question's empty value (an empty list or map, none) for `Empty` and
// `Failed` alike, so a caller that only shows data can ignore the
// difference, while one that keeps state (a cache, the favourites, the
// hidden filters) must not replace what it holds on `Failed`.
// Plain value; any thread.

#include <utility>

#include <QString>

namespace app::catalog {

template <typename T>
class CatalogResult {
 public:
  enum class Status { Value, Empty, Failed };

  CatalogResult() : status_(Status::Empty) {}
  static CatalogResult answered(T value, bool empty) {
    return CatalogResult(empty ? Status::Empty : Status::Value, std::move(value), {});
  }
  static CatalogResult of(T value) { return CatalogResult(Status::Value, std::move(value), {}); }
  static CatalogResult empty() { return CatalogResult(Status::Empty, T{}, {}); }
  static CatalogResult failure(QString reason) { return CatalogResult(Status::Failed, T{}, std::move(reason)); }

  Status status() const { return status_; }
  bool hasValue() const { return status_ == Status::Value; }
  bool isEmpty() const { return status_ == Status::Empty; }
  bool isFailure() const { return status_ == Status::Failed; }
  // The core answered (with or without content).
  bool answered() const { return status_ != Status::Failed; }

  const T& value() const { return value_; }
  // Why it failed; empty unless `isFailure()`.
  const QString& error() const { return error_; }

 private:
  CatalogResult(Status status, T value, QString error)
      : status_(status), value_(std::move(value)), error_(std::move(error)) {}
  Status status_;
  T value_{};
  QString error_;
};

}  // namespace app::catalog
