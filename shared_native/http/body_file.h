#pragma once
// A cache body file written through a private temporary file beside its
// final path, so that readers only ever see a whole body: the temporary file
// "<final path>.XXXXXX.tmp" (mode 0600, unique per writer, so two transfers
// of the same URL never write into one file) is renamed onto the final path
// by commit(). Until then the final path keeps its old content.
//
// The destructor closes the temporary file and removes it unless it was
// committed, so no failure path leaves a partial ".tmp" file behind. One
// thread uses an object at a time.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http/curl_callbacks.h"

namespace catalog::http {

// Removes the temporary body files in `dir` that nothing has written for
// `idle` or longer: a kill mid-transfer leaves them, and no destructor runs
// to remove them. A live transfer writes at least every stall time-out.
// Answers how many went.
std::size_t sweep_stale_body_files(const std::string& dir, std::chrono::seconds idle);

class BodyFile {
 public:
  explicit BodyFile(std::string final_path);
  ~BodyFile();

  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // False when the temporary file could not be made; error() says why.
  bool ok() const { return sink_.fd >= 0; }
  const std::string& error() const { return error_; }
  const std::string& final_path() const { return final_path_; }
  const std::string& temp_path() const { return temp_path_; }

  // Target for write_to_file (curl_callbacks.h).
  FileSink* sink() { return &sink_; }
  bool write_all(std::string_view bytes);

  // Closes the file and renames it onto the final path. False, with error(),
  // when a write, the close or the rename failed; the temporary file is gone
  // either way.
  bool commit();

 private:
  void discard();

  std::string final_path_;
  std::string temp_path_;
  std::string error_;
  FileSink sink_;
  bool committed_ = false;
};

}  // namespace catalog::http
