#include "hardware_decoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "host_log.h"

namespace orvel::player {
namespace {

// The first render node this process may open for reading and writing.
std::string OpenableRenderNode(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return entry.path().string();
  }
  return {};
}

}  // namespace

std::vector<std::string> HardwareDecodingArgs(const std::filesystem::path& renderNodes) {
  // Every player of the process asks; the log says it once.
  static std::atomic_flag said;
  const bool say = !said.test_and_set();
  if (std::string node = OpenableRenderNode(renderNodes); !node.empty()) {
    if (say) hostlog::Notice("Hardware decoding: on (LibVLC avcodec-hw=any, render node %s)", node.c_str());
    return {"--avcodec-hw=any"};
  }
  if (say) hostlog::Notice("Hardware decoding: off (no GPU render node in %s)", renderNodes.c_str());
  return {"--avcodec-hw=none"};
}

}  // namespace orvel::player
