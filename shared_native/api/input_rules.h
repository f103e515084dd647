#pragma once
// The shape the management API asks of texts that outside callers store:
// what a name or a setting may hold, and what counts as a web address.

#include <cstddef>
#include <string_view>

namespace catalog::api {

// UTF-8 of at most `max_chars` code points, none of them a control
// character (C0, DEL or C1); empty only when `allow_empty`.
bool plain_text_ok(std::string_view text, std::size_t max_chars, bool allow_empty);

// "http://" or "https://" (any case) followed by a host, without white space
// or control characters.
bool web_address_ok(std::string_view text);

}  // namespace catalog::api
