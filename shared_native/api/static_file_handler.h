#pragma once
// The web console's file server behind the "/" route: files of an optional
// web root folder first, then the built-in console files, with the
// single-page fallback to "index.html" for paths that name no file.
//
// Paths never leave the root: the target is percent-decoded, joined to the
// root and canonicalised through the file system (so ".." segments, absolute
// paths and symbolic links that point outside all end outside and are
// refused). Every refusal and every failure is a 404 with an empty body.
//
// Every answer carries the console's security headers: scripts only from the
// page's own origin, no MIME sniffing, no framing by other sites.
//
// Immutable after construction: answers may run on any number of threads at
// once. The management API replaces a handler as a whole (shared ownership
// keeps a replaced one alive until its answers in progress are done).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http_request.h"
#include "server/http_response.h"

namespace catalog::api {

class StaticFileHandler {
 public:
  // `root` empty: built-in files only.
  StaticFileHandler(std::string root, std::string default_page, bool fallback_to_default);

  const std::string& root() const { return root_; }

  // GET and HEAD only; everything else is 404.
  vp::HttpResponse serve(const vp::HttpRequest& request) const;

  // By the extension after the last "." (ASCII case ignored); unknown ones
  // are "application/octet-stream".
  std::string mime_type_for(const std::string& path) const;
  // The file-system path that `target` names inside the root, or empty.
  std::string resolve_path(const std::string& target) const;
  bool is_within_root(const std::string& path) const;

  // Answers from the web root or from the built-in files: only 200 or 404.
  vp::HttpResponse serve_file(const vp::HttpRequest& request) const;
  vp::HttpResponse serve_embedded(const vp::HttpRequest& request) const;

 private:
  std::string root_;
  std::string default_page_;
  bool fallback_to_default_;
  std::unordered_map<std::string, std::string> mime_types_;
};

// The bytes of a whole file; empty when it cannot be read or is empty.
std::vector<uint8_t> read_file_bytes(const std::string& path);

// The headers every console answer carries (also exposed for tests).
void add_console_security_headers(vp::HttpResponse& response);

}  // namespace catalog::api
