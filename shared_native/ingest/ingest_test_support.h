#pragma once
// Test helpers for the ingests: a store opened through the table and reads of
// what an ingest left behind.

#include <string>

#include "content/content_seed.h"
#include "frame/last_error.h"
#include "ingest/gzip_test_support.h"

namespace ingest_testing {

class IngestTest : public content_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    provider_ = provider("P");
  }

  std::string one(const std::string& sql) { return content_testing::query_one(store().db, sql); }
  int64_t counter(const std::string& column) {
    return std::stoll(one("SELECT " + column + " FROM providers WHERE id = " + std::to_string(provider_) + ";"));
  }
  // Distinct generations in the table, ascending, as "1,2".
  std::string generations(const std::string& table) {
    return one("SELECT group_concat(generation) FROM (SELECT DISTINCT generation FROM " + table +
               " WHERE provider_id = " + std::to_string(provider_) + " ORDER BY generation);");
  }
  // `column` of the rows of the published generation, ordered by name, as "a|b".
  std::string visible(const std::string& table, const std::string& column, const std::string& counter_column) {
    return one("SELECT group_concat(v, '|') FROM (SELECT " + column + " AS v FROM " + table +
               " t JOIN providers p ON p.id = t.provider_id WHERE t.provider_id = " + std::to_string(provider_) +
               " AND t.generation = p." + counter_column + " ORDER BY t.name, t.id);");
  }
  std::string last_error() {
    const char* text = vyk::api::last_error_or_null();
    return text ? text : "";
  }

  int64_t provider_ = 0;
};

}  // namespace ingest_testing
