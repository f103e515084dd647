#pragma once
// The streaming reading of Xtream answers: yajl events drive a small state
// machine that assembles one row per object directly inside the top-level
// array and writes it as soon as the object closes. Keys and values of
// nested objects and arrays are ignored; a top-level object or scalar yields
// no row. Memory stays bounded by the parser's buffers and one row.
//
// Rows: live, movies and series need a name and a category id above 0;
// categories need a category id. The text of a value is taken as the
// streaming reading has always taken it (integers given for texts are
// ignored except for ids, strings given for numbers give their integer
// prefix), see xtream_stream.cpp.
//
// Errors are std::runtime_error starting "YAJL" (syntax, invalid UTF-8,
// trailing garbage, an integer beyond 64 bits, an answer cut off before its
// end), or the nesting error past kMaxXtreamNesting levels. One parse per
// call, on the caller's thread, under the store's lock.

#include <cstdint>
#include <string>

#include "content/content_store.h"

namespace catalog::content {

enum class XtreamKind { kLive, kVod, kSeries, kCategories };

inline constexpr int kMaxXtreamNesting = 512;

class IngestTiming;

// Streams `path` (plain or gzip) through the parser into rows written with
// `statement` (the store's cached insert of the kind, or a category upsert).
// `generation` is ignored for categories, `category_kind` used only by them.
// Answers the count of rows written.
int32_t stream_xtream_file(ContentStore& store, XtreamKind kind, int64_t provider_id, int64_t generation,
                           const std::string& category_kind, sqlite3_stmt* statement, const std::string& path,
                           IngestTiming& timing);

}  // namespace catalog::content
