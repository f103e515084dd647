// The console's static-file resolver: no request target, however encoded,
// resolves to a path outside the web root, symbolic links that point out
// included; answers are 200 or 404.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "api/static_file_handler.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

// A root with a file, a folder, a link inside and a link out, beside a
// secret that no target may reach.
const std::string& web_root() {
  static const std::string root = [] {
    namespace fs = std::filesystem;
    const fs::path top = fuzzing::scratch_folder("static_files_fuzz");
    fs::create_directories(top / "root" / "assets");
    std::ofstream(top / "root" / "index.html") << "<html></html>";
    std::ofstream(top / "root" / "assets" / "app.js") << "1";
    std::ofstream(top / "secret.txt") << "secret";
    std::error_code ignored;
    fs::create_symlink(top / "secret.txt", top / "root" / "out_link", ignored);
    fs::create_symlink(top / "root" / "assets" / "app.js", top / "root" / "in_link", ignored);
    fs::create_symlink(top, top / "root" / "up", ignored);
    return fs::canonical(top / "root").string();
  }();
  return root;
}

bool inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

FUZZ_TARGET(static_files) {
  const std::string target(fuzzing::as_text(data, size));
  static const catalog::api::StaticFileHandler handler(web_root(), "index.html", true);
  const std::string resolved = handler.resolve_path(target);
  if (!resolved.empty()) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(resolved, error);
    FUZZ_CHECK(inside(resolved, web_root()));
    if (!error) FUZZ_CHECK(inside(canonical.string(), web_root()));
  }
  vp::HttpRequest request;
  request.method = "GET";
  request.path = target;
  const vp::HttpResponse response = handler.serve(request);
  FUZZ_CHECK(response.status == 200 || response.status == 404);
  if (response.status == 200) {
    const std::string body(response.body.begin(), response.body.end());
    FUZZ_CHECK(body != "secret");
  }
}
