#pragma once
// The JSON forms in which HTTP requests and results cross the function table.

#include <string>

#include "http/http_result.h"

namespace catalog::http {

// Request headers from one JSON object of string members. Members whose value
// is not a string are dropped; the later of a repeated name wins; a leading
// UTF-8 byte-order mark is skipped. Null, empty, invalid JSON or a root that
// is not an object give an empty map.
HeaderMap parse_headers_json(const char* json);

// {"statusCode":..,"body":..,"error":..,"cacheHit":..,"filePath":..,"headers":{..}}
// as a malloc'd text the caller frees with zenthra_free_string; null when
// memory runs out.
char* http_result_to_json(const HttpResult& result);

}  // namespace catalog::http
