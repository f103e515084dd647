#pragma once
// Sizes, counts and times that bound what one client can take from the local
// server. The defaults are what the proxy runs with; tests shrink the times.

#include <cstddef>
#include <cstdint>

namespace vp {

struct ServerLimits {
  size_t worker_count = 8;               // threads serving ordinary requests
  size_t queue_capacity = 100;           // complete requests waiting for a worker
  int listen_backlog = 100;
  size_t head_bytes = 16384;             // a longer head is answered 431
  size_t body_bytes = 8u * 1024 * 1024;  // a longer announced body is answered 413
  int idle_ms = 5000;                    // a receive or send with no progress for this long fails
  int head_deadline_ms = 5000;           // the whole head must arrive within this, from accept
  int body_deadline_ms = 60000;          // the whole body must arrive within this, after the head
  size_t reading_connections = 128;      // connections still sending their request; the oldest goes first
  size_t silent_connections = 256;       // connected, nothing sent yet; counted apart, the oldest goes first
  // Streams and WebSockets, each on a thread of its own. A busy household:
  // two windows of four tiles, a phone and a few downloads make about a
  // dozen players, each with up to three range requests open while it
  // probes or seeks, plus the UI's and consoles' push channels: some forty.
  // Three times that leaves room for connections whose player has already
  // left (a quick scrub leaves several) but whose thread has not noticed
  // yet. Past the cap a stream is refused with 503 before its first byte.
  size_t long_lived_connections = 128;
  int stream_idle_poll_ms = 50;          // pause when a stream's provider has nothing yet
  int slow_request_ms = 1500;            // requests this slow get a second log line
  int shed_summary_ms = 60000;           // connections shed within this after one logged are only counted
};

}  // namespace vp
