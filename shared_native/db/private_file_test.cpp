// Every database file of the core is readable by its owner only: they hold
// provider passwords, tokens and what the user watched.
#include "db/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "frame/vyk_functions.h"
#include "support/test_files.h"

namespace {
// Answers -1 for a missing file, which no real mode can equal. The mask drops the file type bits,
// so a regular file made with 0600 compares equal to 0600.
int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}
}  // namespace

TEST(PrivateFiles, EveryStoreCreatesItsDatabaseForItsOwnerOnly) {
  testing_support::ScopedTempDir dir("private-stores");
  // The umask belongs to the whole process, so the old one is put back at the end; the checks in
  // between are EXPECTs, which do not return early.
  const mode_t previous = ::umask(022);  // the usual umask would give 0644
  const struct {
    const char* name;
    // Wraps open and close in one call, since the signatures differ: the HTTP cache also takes a
    // folder, here the database path plus ".d".
    std::function<void(const std::string&)> open_and_close;
  } stores[] = {
      {"settings.sqlite", [](const std::string& p) { catalog_settings_close(catalog_settings_open(p.c_str())); }},
      {"catalog.sqlite", [](const std::string& p) { catalog_content_close(catalog_content_open(p.c_str())); }},
      {"epg.sqlite", [](const std::string& p) { catalog_epg_close(catalog_epg_open(p.c_str())); }},
      {"history.sqlite", [](const std::string& p) { catalog_history_close(catalog_history_open(p.c_str())); }},
      {"http_cache.sqlite",
       [](const std::string& p) { catalog_http_cache_close(catalog_http_cache_open(p.c_str(), (p + ".d").c_str())); }},
  };
  for (const auto& store : stores) {
    const std::string path = dir.file(store.name);
    store.open_and_close(path);
    EXPECT_EQ(mode_of(path), 0600) << store.name;
  }
  ::umask(previous);
}

TEST(PrivateFiles, ExistingFilesKeepTheirModeAndFoldersArePrivate) {
  testing_support::ScopedTempDir dir("private-files");
  const std::string existing = dir.file("existing");
  catalog::db::create_private_file_if_missing(existing);
  EXPECT_EQ(mode_of(existing), 0600);
  ::chmod(existing.c_str(), 0640);
  // 0640 differs from the creation mode, so a second call that reset the mode would be noticed.
  catalog::db::create_private_file_if_missing(existing);
  EXPECT_EQ(mode_of(existing), 0640);
  catalog::db::create_private_file_if_missing(":memory:");
  // -1 shows that no file literally named ":memory:" appeared in the working directory.
  EXPECT_EQ(mode_of(":memory:"), -1);

  // Neither folder exists yet, so the parent must be created privately too, not just the last one.
  catalog::db::make_private_dirs(dir.path() / "a" / "b");
  EXPECT_EQ(mode_of((dir.path() / "a").string()), 0700);
  EXPECT_EQ(mode_of((dir.path() / "a" / "b").string()), 0700);
}
