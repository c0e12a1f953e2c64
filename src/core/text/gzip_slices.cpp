#include "core/text/gzip_slices.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const unsigned char kMagic[3] = {0x1f, 0x8b, 0x08};
const int64_t kInput = 1 << 20;   // bytes of the file read at a time
const int64_t kMaxCall = 1 << 30; // zlib counts in 32 bits

bool read_at(int fd, unsigned char* p, int64_t n, int64_t at, int64_t& got) {
  for (;;) {
    ssize_t k = pread(fd, p, (size_t)n, (off_t)at);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    got = (int64_t)k;
    return true;
  }
}

}  // namespace

GzipInflate::GzipInflate(int fd, int64_t size, int64_t limit)
    : fd_(fd), size_(size), limit_(limit) {
  memset(&zs_, 0, sizeof zs_);
  // The last four bytes hold the size of the last member modulo 2^32: only a first guess.
  unsigned char t[4] = {0, 0, 0, 0};
  int64_t got = 0;
  uint32_t isize = size_ >= 4 && read_at(fd_, t, 4, size_ - 4, got) && got == 4
                       ? (uint32_t)t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 |
                             (uint32_t)t[3] << 24
                       : 0;
  cap = isize ? (int64_t)isize + 64 : size_ * 4 + 4096;
  if (cap > size_ * 1100 + 4096) cap = size_ * 4 + 4096;   // deflate cannot expand more than 1032:1
  if (cap > limit_) cap = limit_;
}

GzipInflate::~GzipInflate() {
  if (started_) inflateEnd(&zs_);
  free(in_);
  if (owned_) free(data);
}

unsigned char* GzipInflate::take() {
  unsigned char* p = owned_ ? data : nullptr;
  owned_ = false;
  data = nullptr;
  len = cap = 0;
  return p;
}

bool GzipInflate::fill() {
  if (zs_.avail_in > 0 && zs_.next_in != in_) memmove(in_, zs_.next_in, zs_.avail_in);
  zs_.next_in = in_;
  int64_t want = kInput - (int64_t)zs_.avail_in;
  if (want > size_ - at_) want = size_ - at_;
  int64_t got = 0;
  if (want > 0 && !read_at(fd_, in_ + zs_.avail_in, want, at_, got)) {
    read_failed = true;
    error = strerror(errno ? errno : EIO);
    return false;
  }
  at_ += got;
  zs_.avail_in += (uInt)got;
  // A file that shrank meanwhile gives what it has; one that grew, its first `size` bytes.
  if (got == 0 || at_ >= size_) eof_ = true;
  return true;
}

bool GzipInflate::grow() {
  if (cap >= limit_) {
    too_large = true;
    error = "too large";
    return false;
  }
  int64_t ncap = cap + cap / 2 + 4096;
  if (ncap > limit_) ncap = limit_;
  unsigned char* nd = (unsigned char*)(owned_ ? realloc(data, (size_t)ncap) : malloc((size_t)ncap));
  if (!nd) {
    error = "not enough memory";
    return false;
  }
  if (!owned_ && len > 0) memcpy(nd, data, (size_t)len);
  owned_ = true;
  data = nd;
  cap = ncap;
  return true;
}

GzipInflate::Status GzipInflate::run(int64_t step) {
  if (!started_) {
    if (!data) {
      data = (unsigned char*)malloc((size_t)(cap > 0 ? cap : 1));
      owned_ = true;
    }
    in_ = (unsigned char*)malloc((size_t)kInput);
    if (!data || !in_) {
      no_memory = true;
      return kFailed;
    }
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
      error = "cannot inflate: not enough memory";
      return kFailed;
    }
    started_ = true;
  }
  const int64_t read_from = read, len_from = len;
  for (;;) {
    if (zs_.avail_in == 0 && !eof_ && !fill()) return kFailed;
    if (len == cap && !grow()) return kFailed;
    // Bounded, so that a step of a highly packed file stays short.
    int64_t room = cap - len, left = step - (len - len_from);
    if (room > left) room = left;
    if (room > kMaxCall) room = kMaxCall;
    uInt in_before = zs_.avail_in;
    zs_.next_out = data + len;
    zs_.avail_out = (uInt)room;
    int rc = inflate(&zs_, Z_NO_FLUSH);
    read += in_before - zs_.avail_in;
    len += room - zs_.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member follows only where its magic does.
      if (zs_.avail_in < 3 && !eof_ && !fill()) return kFailed;
      if (zs_.avail_in >= 3 && !memcmp(zs_.next_in, kMagic, 3)) {
        inflateReset(&zs_);
      } else {
        read = size_;
        return kDone;
      }
    } else if (rc == Z_BUF_ERROR) {
      if (zs_.avail_in == 0 && eof_) {
        error = "truncated gzip data";
        return kFailed;
      }
      // otherwise the output is full or the input used up: grown or read at the next turn
    } else if (rc == Z_MEM_ERROR) {
      error = "not enough memory";
      return kFailed;
    } else if (rc != Z_OK) {
      error = "corrupted gzip data";
      return kFailed;
    }
    if (read - read_from >= step || len - len_from >= step) return kGoing;
  }
}
