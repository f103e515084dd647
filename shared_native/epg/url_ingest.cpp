/*
 * Downloads a guide into memory, copies it to a temporary file next to the store's database and
 * runs the streaming file import on that path. TemporaryFile owns both the descriptor and the
 * name, so its destructor cleans up whichever step throws.
 */
#include "epg/url_ingest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "frame/credential_mask.h"
#include "http/url_fetch.h"

namespace catalog::epg {

namespace {

// A file made with mkstemp (owner-only) and removed when the scope ends.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& near) {
    std::vector<char> name(near.begin(), near.end());
    const std::string suffix = ".download-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    // mkstemp replaces the X characters in place and needs a terminated, writable buffer.
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) throw std::runtime_error(std::string("Cannot create temporary guide file: ") + std::strerror(errno));
    path_ = name.data();
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write may take only part of the bytes, so the loop resumes at `done`; an interrupted
      // call is simply repeated.
      if (n <= 0) throw std::runtime_error(std::string("Cannot write temporary guide file: ") + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    if (::close(fd_) != 0) {
      // Cleared on failure too, or the destructor would close the same descriptor number twice.
      fd_ = -1;
      throw std::runtime_error(std::string("Cannot write temporary guide file: ") + std::strerror(errno));
    }
    fd_ = -1;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

void ingest_xmltv_url(EpgStore& store, const std::string& url, int32_t hours_before, int32_t hours_after, bool clear) {
  TemporaryFile file(store.path);
  {
    std::string body;
    if (!http::download_to_string(url.c_str(), body)) {
      throw std::runtime_error("Failed to download XMLTV guide: " + log::mask_credentials(url));
    }
    // The inner scope frees the downloaded body before the import starts, so the two do not add up
    // in memory.
    file.write_all(body);
  }
  store.ingest_xmltv_file_streaming(file.path(), hours_before, hours_after, clear);
}

}  // namespace catalog::epg
