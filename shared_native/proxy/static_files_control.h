#pragma once
// What the proxy's table functions need of whoever serves the web console's
// files (the management API): set or remove the web root folder, read it.
// Implementations are called from any thread.

#include <string>

namespace vp {

class StaticFilesControl {
 public:
  virtual ~StaticFilesControl() = default;
  // A non-empty folder replaces the file server with one for that folder;
  // an empty text removes the file server.
  virtual void set_static_files_root(const std::string& root) = 0;
  // The folder, empty without one or without a file server.
  virtual std::string static_files_root() const = 0;
};

}  // namespace vp
