#pragma once
// The heap's memory going back to the system after a play. A play's
// pictures and stream buffers are allocated by LibVLC's decoder and video
// threads and the proxy's, and freed when it ends; glibc keeps what they
// freed resident in its per-thread heaps, and the next play's new threads
// take other heaps, so without this every play of a long zapping session
// adds its pictures to the process's memory.

namespace orvel::player {

// First thing in main, before any thread starts: large blocks always get
// pages of their own, returned when freed (glibc otherwise raises that limit
// to the largest block freed so far and keeps later pictures in its heaps),
// and threads share a few heaps, so one play reuses what the last one freed.
void KeepLargeBlocksReturnable();

// Hands the heap's free pages back to the system after a play's end. Walks
// every heap (a few milliseconds): call it off the GUI thread.
void ReturnFreedMemory();

}  // namespace orvel::player
