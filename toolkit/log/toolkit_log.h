#pragma once
// The toolkit's one way into the program's log.
//
// The program routes the toolkit's lines into its own log once, at start
// (the UI's logger does, so they reach the core's sink like every UI line).
// Until then, or in a program that installs nothing, a line is printed on
// standard error in the process's line format, "[LEVEL][tag] message", with
// the credentials in it masked and the message cut at 2048 bytes.
//
// Contract: log never throws and may be called from any thread (the game-pad
// reader logs from its own); the writer is called on the logging thread and
// must not log through the toolkit again.
#include <functional>
#include <string_view>

namespace toolkit {

// The core's level positions, 0..3.
enum class LogLevel { debug, info, warn, error };

using LogWriter = std::function<void(LogLevel level, std::string_view tag, std::string_view message)>;

// Replaces the writer; null restores standard error.
void setLogWriter(LogWriter writer);
void log(LogLevel level, std::string_view tag, std::string_view message);

}  // namespace toolkit
