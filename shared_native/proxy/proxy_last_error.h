#pragma once
// The thread's proxy error text that the function table reads back (slot 214).

#include <string>

namespace vp {

void set_proxy_last_error(const std::string& text);

}  // namespace vp
