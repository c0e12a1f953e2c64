#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>

// A gzip file inflated a step at a time, so that the caller can let events through between
// steps: every member in turn, into one array that grows as it fills. Bytes after a member
// that do not start another one are ignored, as gzip does; a damaged or truncated member is
// an error.
class GzipInflate {
public:
  enum Status { kGoing, kDone, kFailed };

  // The first `size` bytes of fd from offset 0; more than `limit` inflated bytes is refused.
  // `cap` is then a first guess of the inflated size.
  GzipInflate(int fd, int64_t size, int64_t limit);
  ~GzipInflate();
  GzipInflate(const GzipInflate&) = delete;
  GzipInflate& operator=(const GzipInflate&) = delete;

  // Reads and inflates until about `step` more bytes are read or inflated, or the end.
  Status run(int64_t step);
  // Before the first run: the inflated bytes go to buf (`cap` bytes, the caller's) as long as
  // they fit; past it they move to an array of the inflater's own.
  void lend(unsigned char* buf) { data = buf; }
  bool in_lent() const { return data && !owned_; }

  // After kFailed: why, as the message's text ("corrupted gzip data" ...); or the limit was
  // passed (too_large), the first array could not be had (no_memory, `cap` bytes), or the
  // file could not be read (read_failed, error the reason).
  const char* error = nullptr;
  bool too_large = false;
  bool no_memory = false;
  bool read_failed = false;

  int64_t read = 0;               // bytes of the file consumed
  unsigned char* data = nullptr;  // the inflated bytes so far (the caller's by take)
  int64_t len = 0;
  int64_t cap = 0;

  unsigned char* take();

private:
  bool fill();   // more input into `in`, keeping what is not consumed; false on a read error
  bool grow();

  int fd_;
  int64_t size_, limit_;
  z_stream zs_;
  bool started_ = false;
  unsigned char* in_ = nullptr;
  int64_t at_ = 0;   // file offset of the next read
  bool eof_ = false;
  bool owned_ = false;   // data is malloc'd here
};
