#pragma once
// Argument conversions shared by the content store's table functions.

#include <string>

#include "content/content_store.h"

namespace catalog::content {

inline ContentStore* as_store(void* content) { return static_cast<ContentStore*>(content); }
inline std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace catalog::content
