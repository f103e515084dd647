#pragma once
// Writes the batches of a streamed guide import into the store on a thread
// of its own, so that reading the next stretch of the guide overlaps writing
// the last one. At most two batches wait; the reader waits while both are
// taken, so memory stays bounded whatever the guide's size. A failed write
// stops the writer; the failure is thrown to the reader at its next hand-over
// or at finish(), and the batches still waiting are dropped.
//
// The writer uses the store under its mutex, inside the batch the import
// opened; the import neither writes nor commits until finish() has returned.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "xmltv/xmltv_records.h"

namespace catalog::epg {

class EpgStore;
class GuideIndexUpkeep;

class ProgrammeWriter {
 public:
  using Batch = std::vector<xmltv::XmltvProgrammeRecord>;

  // `indexes` is told after each batch how many programmes were written.
  ProgrammeWriter(EpgStore& store, GuideIndexUpkeep& indexes);
  // Stops the writer after the batch it is writing; the rest are dropped.
  ~ProgrammeWriter();
  ProgrammeWriter(const ProgrammeWriter&) = delete;
  ProgrammeWriter& operator=(const ProgrammeWriter&) = delete;

  void hand_over(Batch&& batch);
  // Waits until every batch is written and answers the time the writer
  // spent writing, in nanoseconds; throws the writer's failure.
  int64_t finish();

 private:
  void run();
  void stop();

  EpgStore& store_;
  GuideIndexUpkeep& indexes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;
  bool closing_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
  int64_t written_ = 0;
  int64_t busy_ns_ = 0;
  std::thread thread_;
};

}  // namespace catalog::epg
