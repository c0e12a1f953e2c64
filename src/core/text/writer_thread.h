#pragma once
// Small files written whole (SafeWrite) off the event thread, whose open, fsync and directory
// sync can stall for a while when the file system is busy flushing a large write.
//
// The writes run one at a time in the order posted, so a later text is never overwritten by an
// earlier one; a text posted while an earlier one for the same path still waits takes its
// place (only the latest is worth writing).
#include <sys/types.h>

#include <string>

struct WriterState;

class WriterThread {
public:
  WriterThread() = default;
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;
  // The thread is not joined: a writer lives as long as the process, which ends its writes
  // with write_now.
  ~WriterThread() = default;

  // Returns at once; the thread starts with the first post.
  void post(const std::string& path, std::string text, mode_t mode);
  // Waits for what was posted before, then writes here and now: the last word, as at a quit.
  // False when it could not be written.
  bool write_now(const std::string& path, const std::string& text, mode_t mode);
  // Until every text posted is on disk or has failed. Returns at once on the writer thread
  // itself (an abort there writes what it can without waiting for itself).
  void wait();

private:
  WriterState* state();
  WriterState* state_ = nullptr;
};
