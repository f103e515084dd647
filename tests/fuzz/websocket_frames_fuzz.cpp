// The push channel's frame reader: a client's bytes read whole and in
// pieces of any size show a close frame alike, at the same frame.
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "server/websocket_frame_scanner.h"

FUZZ_TARGET(websocket_frames) {
  const std::string_view text = fuzzing::as_text(data, size);
  vp::FrameScanner whole;
  const bool whole_closed = whole.feed(data, size);

  vp::FrameScanner pieces;
  bool pieces_closed = false;
  size_t consumed = 0;
  size_t closed_within = 0;  // bytes up to the end of the piece that showed the close
  for (std::string_view piece : fuzzing::split_pieces(text, 256)) {
    consumed += piece.size();
    if (pieces.feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size())) {
      FUZZ_CHECK(!pieces_closed);
      pieces_closed = true;
      closed_within = consumed;
    }
  }
  FUZZ_CHECK(whole_closed == pieces_closed);
  if (pieces_closed) {
    // The close frame's first two bytes lie within what was fed by then: a
    // scanner fed exactly that much sees it too.
    vp::FrameScanner prefix;
    FUZZ_CHECK(prefix.feed(data, closed_within));
  }
}
