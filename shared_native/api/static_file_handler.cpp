/*
 * Answers GET and HEAD requests for the web console from a folder on disk and from files built
 * into the program. serve() asks serve_file() first when a root is set, and anything but a 200
 * from there passes the request on to serve_embedded(), whose answer is final. On the folder path
 * the raw target goes through resolve_path(), which decodes it, follows links and refuses what
 * ends outside the root. On the built-in path the name is only a lookup key and is not decoded.
 * Both build their 200 answers in answer(), which sets the shared headers and drops the body for
 * HEAD.
 */
#include "api/static_file_handler.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "api/embedded_files.h"

namespace catalog::api {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOctetStream = "application/octet-stream";

// Vue's in-browser template compiler turns the page's own template into a
// render function with Function(), hence 'unsafe-eval'; no other origin and
// no inline script may run. Images may come from the providers' hosts.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self'; img-src 'self' http: https: data:; "
    "connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// Runs before percent_decode(), so an encoded "%3F" or "%23" stays part of the file name.
// "/app.js?v=2#top" becomes "/app.js"; without either mark the whole text is kept.
std::string strip_query_and_fragment(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  return path.substr(0, path.find('#'));
}

std::string strip_leading_slashes(const std::string& text) {
  const auto first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

int hex_half(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// "%XY" is one byte (a non-hex digit counts as 0), "+" a space.
std::string percent_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%": in "%2F" they give 2 << 4 | 15 = 47, the "/".
    // One cut off at the end, such as "%4", is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(char(hex_half(text[i + 1]) << 4 | hex_half(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The error_code overload reports failures instead of throwing; a path that cannot be examined
// counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

vp::HttpResponse answer(std::vector<uint8_t> body, uint64_t size, const std::string& mime_type, bool head,
                        const char* cache_control) {
  vp::HttpResponse response;
  response.headers["Content-Type"] = mime_type;
  // The size is passed apart from the body, so a HEAD answer reports the length a GET would send.
  response.headers["Content-Length"] = std::to_string(size);
  response.headers["Connection"] = "close";
  response.headers["Cache-Control"] = cache_control;
  add_console_security_headers(response);
  if (!head) response.body = std::move(body);
  return response;
}

}  // namespace

void add_console_security_headers(vp::HttpResponse& response) {
  response.headers["Content-Security-Policy"] = kContentSecurityPolicy;
  response.headers["X-Content-Type-Options"] = "nosniff";
}

StaticFileHandler::StaticFileHandler(std::string root, std::string default_page, bool fallback_to_default)
    : root_(std::move(root)), default_page_(std::move(default_page)), fallback_to_default_(fallback_to_default) {
  mime_types_ = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "application/javascript"},
      {"mjs", "application/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"wasm", "application/wasm"},
  };
}

std::string StaticFileHandler::mime_type_for(const std::string& path) const {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return kOctetStream;
  std::string extension = path.substr(dot + 1);
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // cast.
  for (auto& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto found = mime_types_.find(extension);
  return found == mime_types_.end() ? kOctetStream : found->second;
}

// Compares text only, so the caller must pass a canonical path. The root is canonicalised here
// too, so that links in its own path do not make the two differ.
bool StaticFileHandler::is_within_root(const std::string& path) const {
  std::error_code error;
  const std::string root = fs::weakly_canonical(fs::path(root_), error).string();
  if (error || root.empty()) return false;
  if (path == root) return true;
  // The closing "/" keeps siblings out: for the root "/srv/web" the prefix is "/srv/web/", which
  // "/srv/web2/a.txt" does not begin with.
  const std::string prefix = root.back() == '/' ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

std::string StaticFileHandler::resolve_path(const std::string& target) const {
  const std::string decoded = percent_decode(strip_leading_slashes(strip_query_and_fragment(target)));
  // A NUL would end the name early in the system calls, which would then look at another file than
  // the one checked here.
  if (decoded.find('\0') != std::string::npos) return {};
  std::error_code error;
  // Dots are taken out first: weakly_canonical follows links only in the part
  // of a path that exists, so "missing/../link" would keep a link that points
  // out of the root unresolved. An absolute decoded path replaces the root
  // here; the check below refuses it, as it does a ".." left at the front.
  const fs::path relative = fs::path(decoded).lexically_normal();
  const fs::path joined = fs::weakly_canonical(fs::path(root_) / relative, error);
  if (error) return {};
  const std::string resolved = joined.string();
  if (!is_within_root(resolved)) return {};
  // A folder stands for its default page, which is checked again because it may itself be a link
  // out of the root. A path that does not exist is returned as it is, so the caller has to test
  // for existence.
  if (fs::is_directory(joined, error)) {
    const fs::path page = fs::weakly_canonical(joined / default_page_, error);
    if (error || !is_within_root(page.string()) || !path_exists(page)) return {};
    return page.string();
  }
  return resolved;
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  // The stream was opened at its end, so this position is the file's size, or -1 on failure.
  const std::streamoff length = file.tellg();
  if (length <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  file.seekg(0);
  // A read that comes up short gives an empty result, so no caller gets part of a file padded with
  // zeros.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return {};
  return bytes;
}

vp::HttpResponse StaticFileHandler::serve_file(const vp::HttpRequest& request) const {
  const std::string& target = request.path;
  std::string path = resolve_path(target);
  if (path.empty() || !path_exists(path)) {
    // A "." marks a request for a real file and "/api/" an API call, so both keep their 404. "/"
    // is left out because resolve_path() has already tried the default page for it.
    const bool may_fall_back = fallback_to_default_ && !target.empty() && target != "/" &&
                               target.find('.') == std::string::npos && target.rfind("/api/", 0) != 0;
    if (!may_fall_back) return vp::HttpResponse::not_found();
    std::error_code error;
    const fs::path page = fs::weakly_canonical(fs::path(root_) / default_page_, error);
    if (error || !is_within_root(page.string()) || !path_exists(page)) return vp::HttpResponse::not_found();
    path = page.string();
  }
  std::error_code error;
  // A FIFO could block the open, and only a regular file has a length that read_file_bytes() can
  // size its buffer by.
  if (!fs::is_regular_file(path, error) || error) return vp::HttpResponse::not_found();
  std::vector<uint8_t> bytes = read_file_bytes(path);
  if (bytes.empty()) return vp::HttpResponse::not_found();
  // Taken beforehand because the arguments of the call below have no fixed order: the move could
  // empty bytes before its size is read.
  const uint64_t size = bytes.size();
  vp::HttpResponse response =
      answer(std::move(bytes), size, mime_type_for(path), request.method == "HEAD", "public, max-age=3600");
  response.headers["Accept-Ranges"] = "bytes";
  return response;
}

vp::HttpResponse StaticFileHandler::serve_embedded(const vp::HttpRequest& request) const {
  std::string name = strip_leading_slashes(strip_query_and_fragment(request.path));
  if (name.empty()) name = "index.html";
  auto file = get_embedded_file(name);
  if (!file) {
    // The leading slashes are gone by now, so the API prefix is "api/" here and not "/api/".
    if (!fallback_to_default_ || name.find('.') != std::string::npos || name.rfind("api/", 0) == 0) {
      return vp::HttpResponse::not_found();
    }
    // The built-in fallback is this fixed name, whatever default_page_ says; that one applies to
    // the web root only.
    file = get_embedded_file("index.html");
    if (!file) return vp::HttpResponse::not_found();
  }
  const bool head = request.method == "HEAD";
  std::vector<uint8_t> body;
  if (!head) body.assign(file->data, file->data + file->size);
  return answer(std::move(body), file->size, file->mime_type, head, "public, max-age=60");
}

vp::HttpResponse StaticFileHandler::serve(const vp::HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") return vp::HttpResponse::not_found();
  if (!root_.empty()) {
    vp::HttpResponse from_folder = serve_file(request);
    if (from_folder.status == 200) return from_folder;
  }
  return serve_embedded(request);
}

}  // namespace catalog::api
