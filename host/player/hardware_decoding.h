#pragma once
// LibVLC's decoder choice for this machine: hardware decoding (VA-API or
// VDPAU through `--avcodec-hw=any`, copied back to memory for the video
// layer) where a GPU render node can be opened, and off where none can, so
// that LibVLC does not probe for a device at every stream start. The choice
// is logged once per call.
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::player {

// `renderNodes` is the folder of DRM render nodes (renderD128, ...).
std::vector<std::string> HardwareDecodingArgs(const std::filesystem::path& renderNodes = "/dev/dri");

}  // namespace orvel::player
