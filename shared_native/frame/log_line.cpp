#include "frame/log_line.h"

#include "frame/credential_mask.h"
#include "frame/log_text.h"

namespace catalog::log {

std::string capped(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back to the first byte of a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

const char* log_level_name(int32_t level) {
  switch (level) {
    case 1: return "INFO";
    case 2: return "WARN";
    case 3: return "ERROR";
    case 4: return "PERF";
    default: return "DEBUG";
  }
}

std::string log_line(int32_t level, std::string_view context, std::string_view message) {
  std::string prefix = std::string("[") + log_level_name(level) + "][";
  prefix += context;
  prefix += "] ";
  // A message of several lines (a stack trace) is several lines of the log,
  // each with the level and context, so every line of the log reads alike.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  for (std::size_t start = 0;;) {
    const std::size_t end = message.find('\n', start);
    line += prefix;
    line += message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    line += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return line;
}

std::string masked_log_line(int32_t level, std::string_view context, std::string_view message) {
  return log_line(level, mask_credentials(context), capped(mask_credentials(message), kLineMessageBytes));
}

}  // namespace catalog::log
