#pragma once
// Upstream URLs carry account names and passwords in their path, query or
// user information, so no proxy log line shows more of a URL than where it
// points to: every run of text starting with "http://" or "https://" (any
// case) up to the next white space is cut to scheme, "://" and host[:port].

#include <string>
#include <string_view>

namespace vp {

std::string mask_urls(std::string_view text);

}  // namespace vp
