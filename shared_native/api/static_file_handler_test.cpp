// The console's file server: what a target may reach inside a web root, the
// built-in files, MIME types, methods and the single-page fallback.

#include "api/static_file_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>

#include "api/api_test_fixture.h"
#include "api/embedded_files.h"
#include "frame/text_util.h"
#include "core_support/joined_thread.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using catalog::api::StaticFileHandler;

vp::HttpRequest request(const std::string& method, const std::string& target) {
  vp::HttpRequest r;
  r.method = method;
  r.path = target;
  return r;
}

std::string body(const vp::HttpResponse& response) { return std::string(response.body_view()); }

// Returns an empty string for a name that is not built in. The explicit size keeps any NUL bytes
// inside a file.
std::string embedded_text(const char* name) {
  auto file = catalog::api::get_embedded_file(name);
  return file ? std::string(reinterpret_cast<const char*>(file->data), file->size) : std::string();
}

// The unnamed stream is closed at the end of its statement, so the file is complete on disk when
// the helper returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// <tmp>/web is the root. Beside it: web2 (a sibling whose name begins with
// the root's name) and a secret file; links inside the root point at both.
class WebRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folder.path() / "web";
    write(root / "index.html", "root page");
    write(root / "app.js", "folder script");
    write(root / "sub" / "index.html", "sub page");
    write(root / "nopage" / "readme.txt", "no page here");
    write(root / "data.bin", "bytes");
    write(root / "Logo.PNG", "png");
    write(root / "empty.txt", "");
    write(folder.path() / "web2" / "a.txt", "sibling file");
    write(folder.path() / "secret.txt", "secret");
    // Both links lie inside the root by name and lead outside it, so a check of the name alone
    // would let them through.
    fs::create_symlink(folder.path() / "secret.txt", root / "link.txt");
    fs::create_symlink(folder.path() / "web2", root / "linkdir");
    handler = std::make_unique<StaticFileHandler>(root.string(), "index.html", true);
  }

  // Declared first, so it is destroyed last, after the handler that points into it.
  testing_support::ScopedTempDir folder{"static-files"};
  fs::path root;
  std::unique_ptr<StaticFileHandler> handler;
};

// Sends each target through serve(), so a refusal by the folder must also find no match among the
// built-in files to end as a 404.
TEST_F(WebRoot, TargetsResolveInsideTheRootOnly) {
  const std::string secret_absolute = catalog::util::url_encode((folder.path() / "secret.txt").string());
  struct Case {
    std::string target;
    int status;
    std::string body;  // expected body for 200
  };
  // The handler is built with the fallback on, which answers a dotless path with the root page. A
  // target meant to show a refusal therefore needs a "." or the "/api/" prefix; without one, a 200
  // with "root page" would hide the reason.
  const Case cases[] = {
      // Leaving the root: "..", encoded separators and dots, absolute paths, links.
      {"/../web2/a.txt", 404, ""},
      {"/..%2Fweb2%2Fa.txt", 404, ""},
      {"/%2E%2E/%2E%2E/secret.txt", 404, ""},
      {"/sub/../../secret.txt", 404, ""},
      {"/" + secret_absolute, 404, ""},
      {"//" + (folder.path() / "secret.txt").string().substr(1), 404, ""},
      {"/link.txt", 404, ""},
      {"/linkdir/a.txt", 404, ""},
      // A link reached through a folder that does not exist and "..".
      {"/missing/../link.txt", 404, ""},
      {"/missing/../linkdir/a.txt", 404, ""},
      {"/a%00.txt", 404, ""},
      // Inside the root.
      {"/", 200, "root page"},
      {"/sub/", 200, "sub page"},
      {"/sub", 200, "sub page"},
      {"/sub/../app.js", 200, "folder script"},
      {"/app.js?v=2#top", 200, "folder script"},
      {"/%61pp.js", 200, "folder script"},
      {"/empty.txt", 404, ""},
      // The folder wins over the built-in files; the built-in ones fill in.
      {"/styles.css", 200, embedded_text("styles.css")},
      // A folder without a page, and paths naming nothing without a ".", fall back.
      {"/nopage/", 200, "root page"},
      {"/settings/providers", 200, "root page"},
      {"/missing.txt", 404, ""},
      {"/api/unknown", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto response = handler->serve(request("GET", c.target));
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(body(response), c.body);
    } else {
      // A refusal must not leak anything: the body is empty and the stated length agrees with it.
      EXPECT_TRUE(response.body.empty());
      EXPECT_EQ(response.headers["Content-Length"], "0");
    }
  }
}

// Checks the headers that only folder files get, the one-hour lifetime and Accept-Ranges, next to
// the type and length.
TEST_F(WebRoot, FolderFilesCarryTheirTypeLengthAndLifetime) {
  struct Case {
    const char* target;
    const char* type;
  };
  // The type follows the file that is sent and not the target: "/sub/" and "/settings" have no
  // extension, but both end at an index.html. "Logo.PNG" shows that the case of the extension does
  // not matter.
  for (const Case& c : {Case{"/data.bin", "application/octet-stream"}, Case{"/Logo.PNG", "image/png"},
                        Case{"/sub/", "text/html"}, Case{"/settings", "text/html"}}) {
    SCOPED_TRACE(c.target);
    auto response = handler->serve(request("GET", c.target));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.headers["Content-Type"], c.type);
    EXPECT_EQ(response.headers["Content-Length"], std::to_string(response.body.size()));
    EXPECT_EQ(response.headers["Cache-Control"], "public, max-age=3600");
    EXPECT_EQ(response.headers["Accept-Ranges"], "bytes");
  }
  auto head = handler->serve(request("HEAD", "/app.js"));
  EXPECT_EQ(head.status, 200);
  // "folder script" has 13 characters, so HEAD states the length of the file although it sends
  // none of it.
  EXPECT_EQ(head.headers["Content-Length"], "13");
  EXPECT_TRUE(head.body.empty());
}

// With an empty root, serve() skips the folder and goes straight to the built-in files.
TEST(StaticFiles, BuiltInFilesWithoutAWebRoot) {
  StaticFileHandler handler("", "index.html", true);
  const std::string page = embedded_text("index.html");
  // embedded_text() also returns an empty string for a missing file, so without this check the
  // comparisons below could match nothing against nothing.
  ASSERT_FALSE(page.empty());
  struct Case {
    const char* target;
    int status;
    const char* file;  // built-in file expected for 200
  };
  // Built-in names are matched exactly: "%61pp.js" is not decoded to "app.js", "Index.html"
  // differs in case, and "../index.html" is just an unknown name. All three contain a ".", so the
  // fallback does not turn them into the page.
  for (const Case& c : {Case{"/", 200, "index.html"}, Case{"/index.html?x=1#top", 200, "index.html"},
                        Case{"/settings/providers", 200, "index.html"}, Case{"/app.js", 200, "app.js"},
                        Case{"/vue.global.prod.js", 200, "vue.global.prod.js"}, Case{"/favicon.ico", 404, nullptr},
                        Case{"/%61pp.js", 404, nullptr}, Case{"/api/unknown", 404, nullptr},
                        Case{"/../index.html", 404, nullptr}, Case{"/Index.html", 404, nullptr}}) {
    SCOPED_TRACE(c.target);
    auto response = handler.serve(request("GET", c.target));
    EXPECT_EQ(response.status, c.status);
    if (c.file) {
      EXPECT_EQ(body(response), embedded_text(c.file));
      EXPECT_EQ(response.headers["Cache-Control"], "public, max-age=60");
      // Along with the 60-second lifetime, the missing header shows that the answer came from
      // serve_embedded() and not from serve_file().
      EXPECT_EQ(response.headers.count("Accept-Ranges"), 0u);
    }
  }
  auto script = handler.serve(request("HEAD", "/app.js"));
  EXPECT_EQ(script.headers["Content-Type"], "application/javascript");
  EXPECT_EQ(script.headers["Content-Length"], std::to_string(embedded_text("app.js").size()));
  EXPECT_TRUE(script.body.empty());
  EXPECT_EQ(handler.serve(request("GET", "/")).headers["Content-Type"], "text/html");
  EXPECT_EQ(handler.serve(request("GET", "/styles.css")).headers["Content-Type"], "text/css");
  // Method names are compared with case, so "get" and "head" are refused like POST.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get", "head"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(handler.serve(request(method, "/")).status, 404);
  }
}

TEST(StaticFiles, ThePageNeedsNoOtherHostAndForbidsForeignScriptsAndFraming) {
  StaticFileHandler handler("", "index.html", true);
  const std::string page = embedded_text("index.html");
  // With no absolute address in it, the page can be used on a network without internet access.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_NE(page.find("<script src=\"vue.global.prod.js\"></script>"), std::string::npos);
  // Provider texts are never parsed as markup.
  for (const char* file : {"app.js", "index.html"}) {
    EXPECT_EQ(embedded_text(file).find("v-html"), std::string::npos) << file;
    EXPECT_EQ(embedded_text(file).find("innerHTML"), std::string::npos) << file;
  }
  // One target for each way to a built-in answer: the empty name, an exact match and the fallback.
  // The headers must be there in all three cases.
  for (const char* target : {"/", "/app.js", "/missing-page"}) {
    SCOPED_TRACE(target);
    auto response = handler.serve(request("GET", target));
    const std::string policy = response.headers["Content-Security-Policy"];
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    // Image sources are opened by scheme, "http:" and "https:", so the policy needs no wildcard.
    EXPECT_EQ(policy.find("*"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(response.headers["X-Content-Type-Options"], "nosniff");
  }
}

TEST(StaticFiles, MimeTypesByExtension) {
  StaticFileHandler handler("", "index.html", true);
  struct Case {
    const char* path;
    const char* type;
  };
  // Only the text after the last "." counts: "a.tar.gz" is looked up as "gz", "trailing." as an
  // empty extension and "dir.d/file" as "d/file". The last two are not in the table and get the
  // default type.
  for (const Case& c : {Case{"a.html", "text/html"}, Case{"a.HTM", "text/html"}, Case{"x/y.mjs", "application/javascript"},
                        Case{"a.json", "application/json"}, Case{"a.svg", "image/svg+xml"}, Case{"a.woff2", "font/woff2"},
                        Case{"a.eot", "application/vnd.ms-fontobject"}, Case{"a.tar.gz", "application/gzip"},
                        Case{"a.wasm", "application/wasm"}, Case{"a.JPEG", "image/jpeg"}, Case{"a.ico", "image/x-icon"},
                        Case{"a.bin", "application/octet-stream"}, Case{"noext", "application/octet-stream"},
                        Case{"trailing.", "application/octet-stream"}, Case{"dir.d/file", "application/octet-stream"}}) {
    EXPECT_EQ(handler.mime_type_for(c.path), c.type) << c.path;
  }
}

// On the real server: "/" claims what no other route does, and the folder
// can be replaced and removed while the API keeps serving.
class ConsoleRoute : public api_testing::ApiFixture {};

// Walks through three states of one running server: the console as the fixture starts it, a web
// root set, and the root set to empty.
TEST_F(ConsoleRoute, ServesThePageAndFollowsTheWebRoot) {
  auto page = call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, embedded_text("index.html"));
  EXPECT_NE(page.headers.find("Content-Security-Policy:"), std::string::npos);
  EXPECT_EQ(call("GET", "/api/v1/nothing-here").status, 404);
  EXPECT_EQ(call("POST", "/").status, 404);

  write(folder.path() / "web" / "index.html", "folder page");
  api->set_static_files_root(folder.file("web"));
  EXPECT_EQ(api->static_files_root(), folder.file("web"));
  // "/browse" names no file in the folder, so this is the fallback, and it must choose the
  // folder's page over the built-in one.
  EXPECT_EQ(call("GET", "/browse").body, "folder page");
  // The folder holds only index.html, so the script still has to come from the built-in files.
  EXPECT_EQ(call("GET", "/app.js").body, embedded_text("app.js"));

  api->set_static_files_root("");
  EXPECT_EQ(api->static_files_root(), "");
  // Setting an empty root through the API takes the console away, unlike a StaticFileHandler built
  // with an empty root, which serves the built-in files. The API routes are not affected.
  EXPECT_EQ(call("GET", "/").status, 404);
  EXPECT_EQ(call("GET", "/api/v1/providers").status, 200);
}

// One thread keeps changing the root while this one asks for a file. Each answer must be the whole
// file or a 404, depending on which root was in place when it began.
TEST_F(ConsoleRoute, AnswersInProgressSurviveTheFolderBeingReplaced) {
  write(folder.path() / "web" / "page.txt", "from the folder");
  std::atomic<bool> done{false};
  testing_support::JoinedThread switcher([&] {
    // Every third round removes the root, so of 300 calls 200 set the folder and 100 clear it. The
    // last one, i = 299, clears it.
    for (int i = 0; i < 300; ++i) api->set_static_files_root(i % 3 == 2 ? "" : folder.file("web"));
    done = true;
  });
  int answers = 0;
  // Goes on until the switching is over, and for at least 50 answers in case the other thread
  // finishes first.
  while (!done.load() || answers < 50) {
    auto response = api->handle_static_files(request("GET", "/page.txt"));
    ASSERT_TRUE(response.status == 200 || response.status == 404);
    if (response.status == 200) {
      ASSERT_EQ(body(response), "from the folder");
    }
    ++answers;
  }
  // The thread's function refers to local variables of this test, so it has to end before they do.
  switcher.join();
}

}  // namespace
