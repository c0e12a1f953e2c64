#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "core/cipher/sealed_stream.h"
#include "core/text/buffer_arrays.h"
#include "core/text/byte_scan.h"
#include "core/text/disk_thread.h"
#include "core/text/file_decoding.h"
#include "core/text/gzip_slices.h"
#include "core/text/home_prefix.h"
#include "core/text/buffer_view.h"
#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "core/text/raw_ranges.h"
#include "core/text/safe_write.h"
#include "core/text/text_colouring.h"
#include "core/text/whole_file.h"

// Reading undoes the layers that writing puts on: the cipher, gzip, then the encoding and line
// ends. Sizes are 64-bit throughout; the buffer itself is limited to kMaxBufferSize. Ciphered
// content is unpacked and packed in memory only: its plain text never reaches a file.

FileOptions file_options;

namespace {

const unsigned char kGzipMagic[3] = {0x1f, 0x8b, 0x08};

bool starts_with(const unsigned char* p, int64_t n, const unsigned char* magic, int m) {
  return n >= m && !memcmp(p, magic, (size_t)m);
}

// The file content on its way into the buffer, already unpacked: either read straight into room
// reserved at the cursor (`reserved_in`, closed again unless the content is committed), or
// malloc'd bytes (gzip content, or a load into a buffer that still holds the old text).
struct Content {
  unsigned char* data = nullptr;
  int64_t len = 0;
  bool gzip = false;
  bool ciphered = false;       // deciphered: the bytes are secret and wiped when let go
  bool key_refused = false;    // ciphered, but no key: the bytes go in as they are
  bool doubtful = false;       // deciphered into what looks binary: a wrong key
  bool older = false;          // an older cipher layout: its phrase could not be checked
  unsigned char salt[crypt_key::kSaltLength] = {};   // of the written layout
  BufferView* reserved_in = nullptr;
  // The bytes read into the room start this far into it while events run during the reading:
  // the buffer keeps its end sentinel (a draw of it stops there, not in the bytes read), and
  // the first lines may be shown before them (show_head).
  int64_t ahead = 0;
  // The first lines, in the buffer before the rest: `shown` bytes of text decoded from the
  // first `head_read` bytes, in the FileDecoding reading `head_reading`.
  int64_t shown = 0, head_read = 0;
  int head_reading = 0;
  void release();
  ~Content() { release(); }
};

// Room before the bytes read for the first lines shown while the rest is read (at most this
// much of them): a page or two of the longest lines.
const int64_t kHeadBytes = 64 << 10;

// The first lines shown are taken out of the buffer again (not logged: they never were), the
// room after them, when there is one, growing by as much.
void take_back_head(BufferView& w, Content& c) {
  if (!c.shown) return;
  const int64_t reserved = w.reserved;
  w.reserved = -1;
  const bool suspended = w.undo_suspended;
  w.undo_suspended = true;
  w.move_point_to(w.buf_start);
  w.delete_char((int)c.shown);
  w.undo_suspended = suspended;
  w.buffer->emoji_received = w.buffer->c1_from_file = false;
  w.reserved = reserved >= 0 ? reserved + c.shown : -1;
  c.shown = 0;
}

void Content::release() {
  if (ciphered && data) crypt_key::wipe_bytes(data, (size_t)len);
  if (reserved_in) {
    reserved_in->cancel_insertion();
    take_back_head(*reserved_in, *this);
  } else {
    free(data);
  }
  data = nullptr;
  reserved_in = nullptr;
  ahead = 0;
}

// The first lines of the `got` bytes read so far into the room of an empty buffer (or the
// start of a first line longer than they are) go into it at once, decoded as they would be
// if they were the whole file, so that the window shows them while the rest is read and
// looked at: insert_in_slices keeps them when the file is read the same way, and decodes them
// again otherwise.
void show_head(BufferView& w, Content& c, int64_t got, bool raw) {
  if (c.shown || !c.reserved_in || c.ahead <= kHeadBytes || w.monoline || w.undoing ||
      w.buf_end != w.buf_start)
    return;
  const void* nl = memrchr(c.data, '\n', (size_t)std::min(got, kHeadBytes));
  // A longer first line shows its start (the byte after the cut has been read).
  const int64_t k = nl ? (const unsigned char*)nl + 1 - c.data
                       : FileDecoding::piece_end_before(c.data, std::min(got - 1, kHeadBytes));
  if (k <= 0) return;
  FileDecoding h(c.data, k, c.data - c.ahead);
  if (raw || !(w.detect_encoding || w.convert_utf8)) {
    h.keep_bytes();
  } else {
    h.classify(k);
    h.choose(w, false);
  }
  RawRanges found;
  h.decode(k, &found, 0);
  const bool suspended = w.undo_suspended, recolour = w.no_recolour, from_file = w.raw_from_file;
  w.undo_suspended = w.no_recolour = w.raw_from_file = true;
  w.buffer->emoji_received = w.buffer->c1_from_file = false;
  const bool ok = w.commit_part(h.decoded());
  w.undo_suspended = suspended;
  w.no_recolour = recolour;
  w.raw_from_file = from_file;
  if (!ok) return;
  w.mark_raw(0, h.decoded(), found);
  if (!nl) {
    // The start of a long first line is the whole first page: it shows in its colours. (The
    // load colours its text anew at the end.)
    unsigned char *start = w.buf_start, *attrs = w.attr_start, *end = w.buf_end;
    unsigned char* at = start;
    text_colouring.filter_curline(w.mode, &w, at, attrs, end, start);
  }
  c.shown = h.decoded();
  c.head_read = k;
  c.head_reading = h.reading();
}

// The pieces of a load that lets events through between them: the reading and the copy into
// the undo log. The decoding and the line table run in one go between the two.
struct LoadSlices {
  BufferView& view;
  bool running = false;
  bool stopped = false;   // ^G: the text is what was read (and logged) so far

  explicit LoadSlices(BufferView& v) : view(v) {}
  ~LoadSlices() { finish(); }
  void start() {
    LongLoad::begin(view);
    running = true;
    LongLoad::pause(view, 0);
  }
  void finish() {
    if (!running) return;
    running = false;
    LongLoad::pause(view, 1);
    LongLoad::end(view);
  }
  bool between(double done) { return !running || LongLoad::pause(view, done); }
};
// The part of the progress shown that the reading takes, then the look at every byte, then the
// decoding; the copy into the undo log takes the rest.
const double kReadShare = 0.2, kLookShare = 0.03, kDecodeShare = 0.07,
             kLogFrom = kReadShare + kLookShare + kDecodeShare;
bool refuse_non_regular(BufferView& w, const struct stat& st, const char* path) {
  if (S_ISREG(st.st_mode)) return false;
  if (S_ISDIR(st.st_mode)) w.message("%s: is a directory", path);
  else w.message("%s: not a regular file", path);
  return true;
}

// Inflates every gzip member of `in` into a new array. Trailing bytes that do not start
// another member are ignored, as gzip does; a damaged or truncated member is an error.
// More than `limit` bytes of content is refused as soon as the inflater passes it.
bool gunzip(BufferView& w, const char* path, const unsigned char* in, int64_t n, int64_t limit,
            Content& out) {
  // The last four bytes hold the size of the last member modulo 2^32: only a first guess.
  uint32_t isize = n >= 4 ? (uint32_t)in[n - 4] | (uint32_t)in[n - 3] << 8 |
                                (uint32_t)in[n - 2] << 16 | (uint32_t)in[n - 1] << 24
                          : 0;
  int64_t cap = isize ? (int64_t)isize + 64 : n * 4 + 4096;
  if (cap > n * 1100 + 4096) cap = n * 4 + 4096;   // deflate cannot expand more than 1032:1
  if (cap > limit) cap = limit;
  unsigned char* buf = (unsigned char*)malloc((size_t)cap);
  if (!buf) {
    w.message("Not enough memory to load %s (%lld bytes)", path, (long long)cap);
    return false;
  }
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    free(buf);
    w.message("%s: cannot inflate: not enough memory", path);
    return false;
  }
  const unsigned char* ip = in;
  const unsigned char* iend = in + n;
  int64_t used = 0;
  const char* error = nullptr;
  for (;;) {
    if (zs.avail_in == 0 && ip < iend) {
      int64_t piece = iend - ip < (1 << 30) ? iend - ip : (1 << 30);
      zs.next_in = (Bytef*)ip;
      zs.avail_in = (uInt)piece;
      ip += piece;
    }
    if (used == cap) {
      if (cap >= limit) {
        inflateEnd(&zs);
        free(buf);
        w.message("%s: too large to load: it inflates to more than %lld bytes", path,
                  (long long)limit);
        return false;
      }
      int64_t ncap = cap + cap / 2 + 4096;
      if (ncap > limit) ncap = limit;
      unsigned char* nbuf = (unsigned char*)realloc(buf, (size_t)ncap);
      if (!nbuf) {
        error = "not enough memory";
        break;
      }
      buf = nbuf;
      cap = ncap;
    }
    int64_t room = cap - used < (1 << 30) ? cap - used : (1 << 30);
    zs.next_out = buf + used;
    zs.avail_out = (uInt)room;
    int rc = inflate(&zs, Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      int64_t left = (iend - ip) + zs.avail_in;
      const unsigned char* next = zs.next_in;
      if (left >= 3 && starts_with(next, left, kGzipMagic, 3)) {
        inflateReset(&zs);
        continue;
      }
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;   // output full: grow
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && ip >= iend) error = "truncated gzip data";
    else if (rc == Z_MEM_ERROR) error = "not enough memory";
    else error = "corrupted gzip data";
    break;
  }
  inflateEnd(&zs);
  if (error) {
    free(buf);
    fprintf(stderr, "Corrupted zip file: %s\n", path);
    w.message("%s: %s", path, error);
    return false;
  }
  out.data = buf;
  out.len = used;
  out.gzip = true;
  return true;
}

// Whether the file behind fp starts as gzip content does.
bool gzip_file(FILE* fp) {
  unsigned char head[3];
  return pread(fileno(fp), head, 3, 0) == 3 && starts_with(head, 3, kGzipMagic, 3);
}

enum GzipRead { kGzipFailed, kGzipRead, kGzipNotHere };

// A gzip file of `size` bytes read and inflated a step at a time, events let through between
// the steps once it takes more than one; ^G keeps the text inflated so far. Into an empty
// buffer, the text goes straight into room reserved there for the size its last member
// claims; a text that outgrows it is copied in at the end, a slice at a time. Ciphered content
// inside is not for here (kGzipNotHere): it is deciphered whole.
GzipRead read_gzip_in_slices(BufferView& w, FILE* fp, const char* path, int64_t size,
                             int64_t room, bool into_buffer, Content& c, LoadSlices& slices) {
  GzipInflate g(fileno(fp), size, room);
  const int64_t step = LongLoad::slice;
  if (into_buffer) {
    // Room ahead of the text keeps the buffer's end sentinel while events run, and its first
    // lines.
    unsigned char* to = w.reserve_insertion(g.cap + 1 + kHeadBytes);   // says why when it fails
    if (!to) return kGzipFailed;
    c.reserved_in = &w;
    c.ahead = 1 + kHeadBytes;
    c.data = to + c.ahead;
    g.lend(c.data);
  }
  bool looked = false;   // at the head of the content, for a cipher's magic
  for (;;) {
    GzipInflate::Status st = g.run(step);
    if (st == GzipInflate::kFailed) {
      if (g.no_memory)
        w.message("Not enough memory to load %s (%lld bytes)", path, (long long)g.cap);
      else if (g.too_large)
        w.message("%s: too large to load: it inflates to more than %lld bytes", path,
                  (long long)room);
      else if (g.read_failed)
        w.message("Cannot read %s: %s", path, g.error);
      else {
        fprintf(stderr, "Corrupted zip file: %s\n", path);
        w.message("%s: %s", path, g.error);
      }
      return kGzipFailed;
    }
    if (!looked && (g.len >= 4 || st == GzipInflate::kDone)) {
      looked = true;
      if (ciphered_file::kind_of(g.data, g.len) != ciphered_file::kNone) {
        c.release();
        return kGzipNotHere;
      }
    }
    if (st == GzipInflate::kDone) break;
    if (!looked) continue;
    if (!slices.running) slices.start();
    if (into_buffer && g.in_lent()) show_head(w, c, g.len, false);
    if (!slices.between(kReadShare * (double)g.read / (double)(size > 0 ? size : 1))) {
      slices.stopped = true;
      break;
    }
  }
  c.gzip = true;
  c.len = g.len;
  if (!into_buffer) {
    c.data = g.take();
    return kGzipRead;
  }
  if (g.in_lent()) return kGzipRead;
  c.release();
  unsigned char* to = w.reserve_insertion(g.len + 1);
  if (!to) return kGzipFailed;
  c.reserved_in = &w;
  c.ahead = 1;
  c.data = to + 1;
  int64_t copied = 0;
  while (copied < g.len) {
    int64_t n = g.len - copied < step ? g.len - copied : step;
    memcpy(c.data + copied, g.data + copied, (size_t)n);
    copied += n;
    if (copied < g.len && slices.running && !slices.stopped && !slices.between(kReadShare)) {
      slices.stopped = true;
      break;
    }
  }
  c.len = copied;
  return kGzipRead;
}

// The pauses of a ciphered open: its load's slices, started at the first.
struct OpenPauses {
  LoadSlices* slices;
  // The byte after the buffer's text, when the content is read from there on: it reads as the
  // buffer's end sentinel while events run.
  unsigned char* end;
  static bool between(void* p) {
    OpenPauses* o = static_cast<OpenPauses*>(p);
    return o->guarded([o] {
      if (!o->slices->running) o->slices->start();
      return o->slices->between(kReadShare);
    });
  }
  static bool between_slices(void* p, double) { return between(p); }
  void finish() {
    if (slices) guarded([this] { return slices->finish(), true; });
  }
  template <typename F>
  bool guarded(F f) {
    if (!end) return f();
    unsigned char first = *end;
    *end = '\n';
    bool go = f();
    *end = first;
    return go;
  }
};

// Opens content of the written cipher layout where it lies (cipher/sealed_stream.h). The key's
// derivation and the checking and deciphering let events through between their slices: those
// of the load, or pauses of their own for content read in one go, unless it was read into the
// middle of a text (which would show it). The payload's length, or what went wrong.
int64_t open_sealed_between(BufferView& w, Content& c, LoadSlices* slices) {
  const uint32_t count = ciphered_file::iterations_of(c.data, c.len);
  if (!count) return ciphered_file::kDamaged;
  LoadSlices own(w);
  OpenPauses pauses{nullptr, nullptr};
  const BufferView* in = c.reserved_in;
  if (slices && slices->running) {
    pauses.slices = slices;
  } else if (LongLoad::hook && (!in || in->point == in->buf_end)) {
    pauses.slices = &own;
    if (in && !c.ahead) pauses.end = c.data;
  }
  const bool pausing = pauses.slices != nullptr;
  memcpy(c.salt, ciphered_file::salt_of(c.data), sizeof c.salt);
  const unsigned char* key = crypt_key::file_key(
      c.salt, count, pausing ? OpenPauses::between : nullptr, &pauses);
  if (!key) {
    if (pauses.slices == &own) pauses.finish();
    return crypt_key::is_set() ? ciphered_file::kStopped : ciphered_file::kWrongPhrase;
  }
  c.ciphered = true;   // from here on the bytes may be plain text
  int64_t len = ciphered_file::open_sealed_in_slices(
      c.data, c.len, key, LongLoad::slice, pausing ? OpenPauses::between_slices : nullptr,
      &pauses);
  if (pauses.slices == &own) pauses.finish();
  return len;
}

// Reads the whole regular file behind fp (from its start) and unpacks gzip content. With
// into_buffer the bytes go straight into room reserved at the cursor, so that a large file
// never needs a second array; gzip content is inflated into one all the same. With slices,
// plain content is read a slice at a time.
bool read_content(BufferView& w, FILE* fp, const char* path, bool raw, int64_t room,
                  bool into_buffer, Content& c, LoadSlices* slices = nullptr) {
  if (!fp) {
    w.message("Cannot open %s", path);
    return false;
  }
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) {
    w.message("Cannot read %s: %s", path, strerror(errno));
    return false;
  }
  if (refuse_non_regular(w, st, path)) return false;
  if (room > BufferView::load_limit()) room = BufferView::load_limit();
  int64_t size = st.st_size;
  if (size > room) {
    w.message("%s: too large to load (%lld bytes)", path, (long long)size);
    return false;
  }
  // Gzip content may inflate to a large text however small the file: it goes by steps.
  if (slices && LongLoad::hook && !raw && gzip_file(fp)) {
    GzipRead r = read_gzip_in_slices(w, fp, path, size, room, into_buffer, c, *slices);
    if (r != kGzipNotHere) return r == kGzipRead;
  }
  if (!LongLoad::hook || size <= LongLoad::slice) slices = nullptr;
  unsigned char* data;
  if (into_buffer) {
    const int64_t ahead = slices ? 1 + kHeadBytes : 0;
    data = w.reserve_insertion(size + ahead);   // says why when it fails
    if (!data) return false;
    c.reserved_in = &w;
    c.ahead = ahead;
    data += ahead;
  } else {
    data = (unsigned char*)malloc((size_t)(size ? size : 1));
    if (!data) {
      w.message("Not enough memory to load %s (%lld bytes)", path, (long long)size);
      return false;
    }
  }
  c.data = data;
  const bool had_phrase = crypt_key::is_set();
  int key_given = -1;   // asked already (0: refused)
  // A file that shrank meanwhile gives what it has; one that grew, its first `size` bytes.
  int64_t got = 0;
  errno = 0;
  if (fseeko(fp, 0, SEEK_SET) == 0) {
    while (got < size) {
      int64_t want = size - got;
      if (slices && want > LongLoad::slice) want = LongLoad::slice;
      size_t r = fread(data + got, 1, (size_t)want, fp);
      if (r == 0) break;
      got += (int64_t)r;
      if (!slices || got >= size) continue;
      if (!slices->running) {
        // Packed content and the older cipher layouts are unpacked whole: a part of them
        // would be no text. The written layout is opened in slices once read.
        const ciphered_file::Kind kind = ciphered_file::kind_of(data, got);
        if (starts_with(data, got, kGzipMagic, 3) || ciphered_file::is_older(kind)) {
          slices = nullptr;
          continue;
        }
        // The key is asked before events run for the load: they would hold its answer back.
        if (kind == ciphered_file::kSealed && !raw) key_given = w.get_key(false);
        slices->start();
        // A plain text is on screen from its first lines.
        if (kind == ciphered_file::kNone || raw) show_head(w, c, got, raw);
      }
      if (!slices->between(kReadShare * (double)got / (double)size)) {
        slices->stopped = true;
        break;
      }
    }
  }
  if (ferror(fp) || (got < size && !feof(fp) && !(slices && slices->stopped))) {
    w.message("Cannot read %s: %s", path, strerror(errno ? errno : EIO));
    return false;
  }
  c.len = got;
  if (raw) return true;

  if (starts_with(data, got, kGzipMagic, 3)) {
    Content inflated;
    if (!gunzip(w, path, data, got, room, inflated)) return false;
    if (inflated.len > room) {
      w.message("%s: too large to load (%lld bytes)", path, (long long)inflated.len);
      return false;
    }
    c.release();
    c.data = inflated.data;
    c.len = inflated.len;
    c.gzip = true;
    inflated.data = nullptr;
  }
  const ciphered_file::Kind kind = ciphered_file::kind_of(c.data, c.len);
  if (kind != ciphered_file::kNone) {
    if (!(key_given >= 0 ? key_given : w.get_key(false))) {
      c.key_refused = true;
      return true;
    }
    int64_t len;
    if (kind == ciphered_file::kSealed) {
      len = slices && slices->stopped ? ciphered_file::kStopped : open_sealed_between(w, c, slices);
      if (len == ciphered_file::kStopped) {
        w.message("Load stopped: %s not opened", path);
        return false;
      }
      if (len == ciphered_file::kWrongPhrase) {
        // A phrase typed for this very file and refused is not kept: the next open asks again.
        if (!had_phrase) crypt_key::wipe();
        w.message("Wrong pass phrase");
        return false;
      }
      if (len < 0) {
        w.message("%s: changed or damaged since it was ciphered: not opened", path);
        return false;
      }
    } else {
      len = ciphered_file::decipher_older(c.data, c.len, crypt_key::bytes());
      if (len < 0) {
        w.message("%s: corrupted file", path);
        return false;
      }
      c.older = true;
    }
    crypt_key::wipe_bytes(c.data + len, (size_t)(c.len - len));
    c.len = len;
    c.ciphered = true;
    // The flags describe the layers inside the cipher.
    c.gzip = false;
    if (starts_with(c.data, c.len, kGzipMagic, 3)) {
      Content inflated;
      if (!gunzip(w, path, c.data, c.len, room, inflated)) return false;
      inflated.ciphered = true;
      if (inflated.len > room) {
        w.message("%s: too large to load (%lld bytes)", path, (long long)inflated.len);
        return false;
      }
      c.release();
      c.data = inflated.data;
      c.len = inflated.len;
      c.gzip = true;
      inflated.data = nullptr;
    }
    c.doubtful = c.older && ciphered_file::looks_binary(c.data, c.len);
    // Its edits are logged in memory, never in a file.
    w.keep_undo_log_in_memory();
  }
  return true;
}

// The content read into room reserved at the end of the buffer, decoded and inserted a piece at
// a time between events: the text shows as it comes. ^G stops it with the text decoded so far.
// The undo log is left to the caller. False when the insertion failed.
bool insert_in_slices(BufferView& w, Content& c, bool raw, LoadSlices& slices) {
  FileDecoding d(c.data, c.len, c.data - c.ahead);
  const double len = c.len > 0 ? (double)c.len : 1;
  const int64_t piece = LongLoad::slice;
  // True when ^G stops the load at this pause (a load stopped while reading, or while looking
  // at the bytes, decodes the whole part read or looked at).
  auto stopped_now = [&](double done) {
    if (slices.between(done) || slices.stopped) return false;
    slices.stopped = true;
    return true;
  };
  if (raw || !(w.detect_encoding || w.convert_utf8)) {
    d.keep_bytes();
  } else {
    for (int64_t at = piece; !d.classify(at); at += piece)
      if (stopped_now(kReadShare + kLookShare * (double)at / len)) {
        d.cut();   // the bytes looked at are the text
        break;
      }
    d.choose(w, true);
  }
  // The first lines shown stay when the whole file is read as they were.
  int64_t committed = 0;   // of the decoded bytes
  if (c.shown && d.reading() == c.head_reading && d.resume(c.head_read, c.shown)) {
    committed = c.shown;
    c.shown = 0;
  }
  take_back_head(w, c);
  const int64_t off = w.point - w.buf_start - committed;
  RawRanges found;         // those not committed yet, from `committed`
  const bool suspended = w.undo_suspended;
  w.undo_suspended = true;
  bool ok = true, stop = false;
  while (ok && !d.done() && !stop) {
    d.decode(d.read() + piece, &found, d.decoded() - committed);
    if (d.done()) break;
    const double done = kReadShare + kLookShare + kDecodeShare * (double)d.read() / len;
    // Each part goes in as it is decoded while the line table keeps up; a file of more lines
    // than it holds goes in whole at the end, its table made once.
    if (!w.table_current()) {
      // The text decoded after the buffer's end keeps its first byte aside meanwhile.
      unsigned char first = *w.buf_end;
      *w.buf_end = '\n';
      stop = stopped_now(done);
      *w.buf_end = first;
      continue;
    }
    // (the end sentinel goes before the bytes still to decode)
    ok = w.commit_part(d.decoded() - committed);
    if (!ok) break;
    w.mark_raw(off + committed, d.decoded() - committed, found);
    found.clear();
    committed = d.decoded();
    stop = stopped_now(done);
  }
  if (ok) {
    int64_t n = d.decoded() - committed;
    c.reserved_in = nullptr;
    c.data = nullptr;
    ok = w.commit_insertion(n);
    if (ok) w.mark_raw(off + committed, n, found);
  }
  w.undo_suspended = suspended;
  return ok;
}

// Converts the content and inserts it at the cursor. The buffer takes the file's flags when it
// was empty (a load); text inserted into a buffer keeps that buffer's encoding, since the
// internal code is the same whatever the file's.
bool insert_content(BufferView& w, Content& c, bool raw, LoadSlices* slices = nullptr) {
  // (an empty buffer but for the first lines shown)
  bool take_flags = w.length() == c.shown;
  raw = raw || c.key_refused;
  int64_t n = c.len;
  RawRanges found;   // the bytes kept as they are, from the start of the content
  const bool sliced = slices && slices->running && c.reserved_in && take_flags && !w.monoline &&
                      !w.undoing;
  if (raw) {
    if (take_flags) {
      w.file_flags = BufferView::kFilePlain | BufferView::kFileBinary;
      w.write_crlf = w.utf8_file = false;
      w.octal = true;
    }
  } else if (sliced) {
    // decoded below
  } else if (w.detect_encoding || w.convert_utf8) {
    n = w.utf2iso(c.data, c.len, take_flags, &found);
  } else if (take_flags) {
    w.file_flags &= ~(BufferView::kFileGzip | BufferView::kFileCiphered);
  }
  if (sliced && !raw && !(w.detect_encoding || w.convert_utf8))
    w.file_flags &= ~(BufferView::kFileGzip | BufferView::kFileCiphered);
  if (take_flags && c.gzip) w.file_flags |= BufferView::kFileGzip;
  if (take_flags && c.ciphered) w.file_flags |= BufferView::kFileCiphered;
  if (take_flags) {
    w.key_doubtful = c.doubtful;
    w.buffer->older_cipher = c.ciphered && c.older;
    w.buffer->has_cipher_salt = c.ciphered && !c.older;
    memcpy(w.buffer->cipher_salt, c.salt, sizeof c.salt);
    if (c.doubtful || w.buffer->older_cipher) w.read_only = true;
    if (w.buffer->older_cipher) w.message("%s", BufferView::kOlderCipherMessage);
  }
  if (!sliced) take_back_head(w, c);
  const int64_t off = w.offset_of(w.point);   // the text's own offset, the gap open or not
  w.raw_from_file = take_flags;   // a file loaded keeps its own encoding
  bool ok;
  if (sliced) {
    ok = insert_in_slices(w, c, raw, *slices);
    // The encoding chosen there sets the flags anew: the layers around it are the content's.
    if (take_flags && c.gzip) w.file_flags |= BufferView::kFileGzip;
    if (take_flags && c.ciphered) w.file_flags |= BufferView::kFileCiphered;
    w.raw_from_file = false;
    return ok;
  }
  if (!c.reserved_in) {
    ok = w.insert_string(c.data, (int)n, nullptr);
    if (c.ciphered) crypt_key::wipe_bytes(c.data, (size_t)c.len);
  } else {
    if (c.ahead) memmove(c.data - c.ahead, c.data, (size_t)n);
    c.reserved_in = nullptr;
    c.data = nullptr;
    ok = w.commit_insertion(n);
  }
  w.raw_from_file = false;
  if (ok) w.mark_raw(off, n, found);
  return ok;
}

// The load proper, once the content is in hand: the old text goes (logged), the new one comes
// in without re-colouring, and the buffer is unmodified with the cursor at its start.
bool load_content(BufferView& w, Content& c, bool raw, LoadSlices* slices = nullptr) {
  // The first lines shown are the start of the new text: the buffer was empty.
  if (!c.shown) {
    w.clear_buffer();
    w.buffer->emoji_received = w.buffer->c1_from_file = false;
  }
  w.buffer->cr_line_ends = w.buffer->one_line_end = false;   // the reading of the new content says
  w.buffer->partial_load = false;
  w.buffer->older_dev = w.buffer->older_ino = 0;
  w.no_recolour = true;
  // With slices the insertion's record is written after it, a piece at a time.
  const bool log_in_slices = slices && slices->running && w.undo_fp && !w.undo_suspended &&
                             !w.undoing && !w.monoline;
  const int64_t off = w.point - w.buf_start - c.shown;
  if (log_in_slices) w.undo_suspended = true;
  bool ok = insert_content(w, c, raw, slices);
  if (log_in_slices) {
    w.undo_suspended = false;
    int64_t len = w.point - w.buf_start - off;
    if (ok) {
      struct Progress {
        LoadSlices* slices;
        int64_t len;
      } progress{slices, len};
      int64_t logged = w.undo_write_insert(
          (int)off, w.buf_start + off, (int)len, LongLoad::slice,
          [](void* ctx, int64_t done) {
            Progress* p = static_cast<Progress*>(ctx);
            return p->slices->between(kLogFrom +
                                      (1 - kLogFrom) * (double)done / (double)p->len);
          },
          &progress);
      w.modify_buffer(true);
      if (logged < len) {
        // ^G: the text is what the log holds, as if the reading had stopped there.
        slices->stopped = true;
        w.undo_suspended = true;
        w.move_point_to(w.buf_start + off + logged);
        w.delete_char((int)(len - logged));
        w.undo_suspended = false;
      }
    }
  }
  w.no_recolour = false;
  w.beginning_of_buffer();
  if (w.modified) w.modify_buffer(false);
  w.undo_write_block(BufferView::kUndoFilename, 0, (const unsigned char*)w.file_name,
                     w.file_name ? w.file_name_len : 0, nullptr);
  w.undo_write_block(BufferView::kUndoMovecur, 0, nullptr, 0, nullptr);
  for (BufferView* v : w.buffer->views)
    for (int i = 0; i < 8; i++) v->pos_slot[i] = w.buf_start;
  return ok;
}

// A file inserted into a text, read aside (`c`), goes in at the cursor a piece at a time
// between events: looked at whole first (its reading, its lines), then decoded and put in piece
// by piece, each piece an insertion of its own that is not logged, then logged whole as one
// Insert record, a piece at a time too. ^G at any pause, or the end of the server meanwhile,
// takes back what went in: the text is as it was, and so is the log.
enum class Pieces { kInserted, kStopped, kFailed };

// From the start of the reading: while it lasts, the text takes an insertion.
struct PieceInsertion {
  BufferView& w;
  const bool suspended;           // undo_suspended of the caller
  int64_t off = 0;                // where the insertion starts, once the pieces go in
  int64_t in = 0;                 // bytes of it in the buffer
  int64_t log_from = -1;          // the log's position before its record, -1 none begun
  bool taken_back = false;

  explicit PieceInsertion(BufferView& v) : w(v), suspended(v.undo_suspended) {
    LongLoad::insertion_begins(w, take_back_cb, this);
  }
  ~PieceInsertion() { LongLoad::insertion_ends(this); }
  void take_back() {
    if (taken_back) return;
    taken_back = true;
    WorkEdit own(w.buffer->hold);
    if (log_from >= 0) w.undo_cut(log_from);
    if (in > 0) {
      w.undo_suspended = true;
      w.move_point_to(w.at_offset(off));
      w.delete_char((int)in);
      in = 0;
    }
    w.undo_suspended = suspended;
  }
  static void take_back_cb(void* p) { static_cast<PieceInsertion*>(p)->take_back(); }
};

// The pages of [from, to) of the content read aside go back to the system: the pieces before
// `to` are in the buffer. Deciphered bytes are wiped first.
void let_go_of(Content& c, int64_t from, int64_t to) {
  if (to <= from) return;
  if (c.ciphered) crypt_key::wipe_bytes(c.data + from, (size_t)(to - from));
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  uintptr_t a = ((uintptr_t)(c.data + from) + page - 1) & ~(page - 1);
  uintptr_t b = (uintptr_t)(c.data + to) & ~(page - 1);
  if (b > a) madvise((void*)a, b - a, MADV_DONTNEED);
}

Pieces log_pieces(PieceInsertion& ins, LoadSlices& slices);

Pieces insert_in_pieces(PieceInsertion& ins, Content& c, bool raw, LoadSlices& slices) {
  BufferView& w = ins.w;
  const double len = c.len > 0 ? (double)c.len : 1;
  const int64_t piece = LongLoad::slice;
  // True when the insertion is to end at this pause (^G, or the server ending).
  auto stop_here = [&](double done) {
    if (!ins.taken_back && slices.between(done)) return false;
    slices.stopped = true;
    return true;
  };
  FileDecoding d(c.data, c.len);
  const bool keep = raw || c.key_refused || !(w.detect_encoding || w.convert_utf8);
  if (keep) d.keep_bytes();
  int64_t lines = 0;
  for (int64_t at = 0; at < c.len;) {
    const int64_t to = std::min<int64_t>(at + piece, c.len);
    lines += byte_scan::count(c.data + at, c.data + to, '\n');
    if (!keep) d.classify(to);
    at = to;
    if (at < c.len && stop_here(kReadShare + kLookShare * (double)at / len)) return Pieces::kStopped;
  }
  // (text put in keeps the buffer's encoding: the file's flags are not taken)
  if (!keep) {
    d.classify(c.len);
    d.choose(w, false);
  }
  // No piece moves the arrays: the room is made once, for the whole.
  if (!w.reserve_capacity(c.len, lines)) return Pieces::kFailed;
  ins.off = w.offset_of(w.point);
  // Before a long text, every piece moves it: pieces of whole page shifts move its pages.
  const bool paged = w.length() - ins.off >= kPageShift;
  w.undo_suspended = true;
  int64_t committed = 0, wiped = 0;
  RawRanges found;   // of the bytes decoded and not put in yet, from `committed`
  while (!d.done() || committed < d.decoded()) {
    d.decode(d.read() + piece, &found, d.decoded() - committed);
    int64_t n = d.decoded() - committed;
    if (paged && !d.done()) n -= n % kPageShift;
    if (n > 0 && !w.insert_string(c.data + committed, (int)n)) {
      ins.take_back();
      return Pieces::kFailed;
    }
    ins.in += n;
    w.mark_raw(ins.off + committed, n, found);
    found.on_erase(0, n);
    committed += n;
    let_go_of(c, wiped, committed);
    wiped = committed;
    if (!d.done() &&
        stop_here(kReadShare + kLookShare + kDecodeShare * (double)d.read() / len)) {
      ins.take_back();
      return Pieces::kStopped;
    }
  }
  // Every byte was wiped as its piece went in, but what decoding left after the text: wiped
  // again, their pages would come back.
  if (c.ciphered) {
    crypt_key::wipe_bytes(c.data + committed, (size_t)(c.len - committed));
    c.len = 0;
  }
  return log_pieces(ins, slices);
}

// The text put in unlogged by the pieces, [ins.off, ins.off + ins.in), logged as one Insert
// record a piece at a time between events; ^G or the server ending meanwhile takes it all back.
Pieces log_pieces(PieceInsertion& ins, LoadSlices& slices) {
  BufferView& w = ins.w;
  const int64_t piece = LongLoad::slice;
  w.undo_suspended = ins.suspended;
  if (w.undo_fp && !w.undo_suspended && !w.undoing && !w.monoline) {
    ins.log_from = ftello(w.undo_fp);
    struct Progress {
      LoadSlices* slices;
      PieceInsertion* ins;
      double len;
    } progress{&slices, &ins, (double)(ins.in > 0 ? ins.in : 1)};
    const int64_t logged = w.undo_write_insert(
        (int)ins.off, w.buf_start + ins.off, (int)ins.in, piece,
        [](void* ctx, int64_t done) {
          Progress* p = static_cast<Progress*>(ctx);
          return !p->ins->taken_back &&
                 p->slices->between(kLogFrom + (1 - kLogFrom) * (double)done / p->len);
        },
        &progress);
    if (logged < ins.in || ins.taken_back) {
      // (the record was ended after the cut a take-back made meanwhile: cut it again)
      slices.stopped = true;
      w.undo_cut(ins.log_from);
      ins.take_back();
      return Pieces::kStopped;
    }
  }
  if (ins.in > 0 && !w.undoing && !w.undo_suspended) w.modify_buffer(true);
  return Pieces::kInserted;
}

// A file inserted into an empty pane goes in as a load's text does, read into the buffer and
// decoded a piece at a time, the file's flags with it; then logged in pieces. Stopped half way,
// the pane is empty again with the flags it had.
Pieces load_in_pieces(PieceInsertion& ins, Content& c, bool raw, LoadSlices& slices) {
  BufferView& w = ins.w;
  const int flags = w.file_flags;
  const bool crlf = w.write_crlf, utf8 = w.utf8_file, octal = w.octal;
  auto stopped = [&] { return slices.stopped || ins.taken_back; };
  Pieces done = Pieces::kStopped;
  if (!stopped()) {
    done = insert_content(w, c, raw, &slices) ? Pieces::kInserted : Pieces::kFailed;
    ins.off = 0;
    ins.in = w.length();
    if (done == Pieces::kInserted) done = stopped() ? Pieces::kStopped : log_pieces(ins, slices);
    if (done == Pieces::kInserted) return done;
  }
  if (done == Pieces::kStopped) slices.stopped = true;
  c.release();   // the room and the first lines shown of a reading stopped before the text
  ins.off = 0;
  ins.in = w.length();
  ins.taken_back = false;   // (a take-back while it was read found nothing in yet)
  ins.take_back();
  w.file_flags = flags;
  w.write_crlf = crlf;
  w.utf8_file = utf8;
  w.octal = octal;
  return done;
}

int64_t room_for_insertion(BufferView& w) {
  return BufferView::max_text - w.length();
}

// --- writing -----------------------------------------------------------------------------

// Where encoded bytes go: the stream itself, or a gzip member written into the same file.
struct Bytes;
bool append_bytes(Bytes& b, const unsigned char* p, int64_t n);

// Starts the writing to disk of [from, from + len) of fd's file. Starting it may itself wait
// (a disk that lags, pages of a file written in place still on their way): a thread of its own
// does the waiting.
void start_writeback(int fd, off_t from, off_t len) {
  int copy = dup(fd);
  if (copy >= 0) {
    if (start_disk_thread([copy, from, len] {
          sync_file_range(copy, from, len, SYNC_FILE_RANGE_WRITE);
          close(copy);
        }, {copy}))
      return;
    close(copy);
  }
  sync_file_range(fd, from, len, SYNC_FILE_RANGE_WRITE);
}

// The pieces of a save that lets events through between them. The save's lock is let go
// meanwhile: the event handlers that take it would wait on themselves.
struct SaveSlices {
  BufferView& view;
  std::unique_lock<std::mutex>& hold;
  FILE* fp = nullptr;
  unsigned char* const buf_start;
  const int edits;
  int64_t flushed = 0;
  bool stopped = false;     // ^G
  bool in_place = false;   // a save in place cannot stop half way: the file would be a part
  off_t synced_to = 0;     // of the file: its writing to disk started up to here
  int quiet_outside = 0;   // BufferView::quiet_messages before the save

  SaveSlices(BufferView& v, std::unique_lock<std::mutex>& h)
      : view(v), hold(h), buf_start(v.buf_start), edits(v.edit_count) {}
  // False when the text changed meanwhile: what is left to write no longer exists.
  bool between(int64_t done, int64_t total) {
    // The disk takes what is written as it comes: the sync that ends the save waits for the
    // last pieces only, not for the whole file at once.
    if (fp && done - flushed >= LongSave::slice && fflush(fp) == 0) {
      const off_t at = lseek(fileno(fp), 0, SEEK_CUR);
      if (at > synced_to) start_writeback(fileno(fp), synced_to, at - synced_to);
      synced_to = at;
      flushed = done;
    }
    events((double)done / (double)total);
    return !stopped && view.buf_start == buf_start && view.edit_count == edits;
  }
  // Events while the file goes to disk at the end: the save is then all but done.
  void events_at_end() { events(1 - 1e-9); }

private:
  void events(double part) {
    bool locked = hold.owns_lock();
    if (locked) hold.unlock();
    // The events speak as they would outside the save; its own last word is kept.
    const int quiet = BufferView::quiet_messages;
    char kept[sizeof BufferView::quiet_text];
    memcpy(kept, BufferView::quiet_text, sizeof kept);
    BufferView::quiet_messages = quiet_outside;
    LongSave::pause(view, part);
    BufferView::quiet_messages = quiet;
    memcpy(BufferView::quiet_text, kept, sizeof kept);
    if (locked) hold.lock();
    stopped = !in_place && LongSave::stopping(view);
  }
};

// The compressor's buffers: zlib's default of 8 KB makes a write to the file of every 16 KB
// deflated.
const unsigned kGzipBuffer = 1 << 20;

const char kTooLargeToOpen[] = "too large: the editor could not open it again";

struct Sink {
  FILE* fp = nullptr;
  Bytes* mem = nullptr;
  gzFile gz = nullptr;
  ciphered_file::SealedWriter* sealed = nullptr;
  SaveSlices* slices = nullptr;
  int err = 0;               // errno of the first failure
  const char* gz_err = nullptr;
  // A file the editor could not open again is not written: more than `limit` bytes of text
  // (before compression) fail the write. -1: no limit. With count_only nothing is written.
  int64_t limit = -1;
  int64_t written = 0;       // bytes put, before any compression
  bool count_only = false;

  bool put(const unsigned char* p, int64_t n) {
    if (limit >= 0 && written + n > limit) {
      gz_err = kTooLargeToOpen;
      return false;
    }
    written += n;
    if (count_only) return true;
    while (n > 0) {
      int64_t piece = n < (1 << 30) ? n : (1 << 30);
      if (mem) {
        if (!append_bytes(*mem, p, piece)) {
          err = ENOMEM;
          return false;
        }
      } else if (gz) {
        errno = 0;
        int r = gzwrite(gz, p, (unsigned)piece);
        if (r != (int)piece) return fail_gz();
      } else if (sealed) {
        errno = 0;
        if (!sealed->write(p, (size_t)piece)) {
          err = errno ? errno : EIO;
          return false;
        }
      } else if (fwrite(p, 1, (size_t)piece, fp) != (size_t)piece) {
        err = errno ? errno : EIO;
        return false;
      }
      p += piece;
      n -= piece;
    }
    return true;
  }
  bool fail_gz() {
    int zerr = Z_OK;
    const char* text = gzerror(gz, &zerr);
    if (zerr == Z_ERRNO || errno) err = errno ? errno : EIO;
    else gz_err = text;
    return false;
  }
  const char* why() const { return gz_err ? gz_err : strerror(err ? err : EIO); }
};

// Whether an attribute byte in [a, end) is 1 or 2: a newline there is not written as one.
bool special_newline_attrs(const unsigned char* a, const unsigned char* end) {
  for (; end - a >= 16; a += 16)
    if (byte_scan::eq_mask(a, 1) | byte_scan::eq_mask(a, 2)) return true;
  for (; a < end; a++)
    if (*a == 1 || *a == 2) return true;
  return false;
}

// Encodes the text in pieces of about 256 KB, so that writing needs no copy of the whole
// buffer. Raw bytes are written as they are, every other byte by the output rules.
bool encode_text(BufferView& w, const unsigned char* text, int64_t len,
                 const unsigned char* attrs, int encoding, Sink& sink) {
  const bool utf8 = encoding & BufferView::kEncodingUtf8;
  const bool crlf = encoding & BufferView::kEncodingCrlf;
  // In a file that keeps its CR bytes, a CR before a newline is part of the line end: written
  // as it is, never doubled by CR-LF, and dropped once the user chose LF for every line.
  const bool kept_crs = w.buffer->cr_line_ends;
  const bool one_ending = kept_crs && w.buffer->one_line_end;
  const int64_t kPiece = 1 << 18;
  int64_t out_cap = 4 * kPiece + 16;
  unsigned char* out = (unsigned char*)malloc((size_t)out_cap);
  if (!out) {
    sink.err = ENOMEM;
    return false;
  }
  const unsigned char* p = text;
  const unsigned char* end = text + len;
  // Text out of the buffer has no raw ranges of its own (the part after the gap has).
  const bool detached = text < w.buf_start || text > w.buf_end;
  bool ok = true;
  while (ok && p < end) {
    const unsigned char* q = end - p > kPiece ? p + kPiece : end;
    // Text out of the buffer tells raw characters by their sequences: a piece never cuts one.
    if (detached && q < end) {
      const unsigned char* b = q;
      for (int k = 0; k < 3 && b > p && (*b & 0xC0) == 0x80; k++) b--;
      if (b > p && *b >= 0xC0) q = b;
    }
    if (q < end && q[-1] == '\r') q++;   // a CR-LF is never cut in two
    // every byte becomes at most four, a newline at most two
    if (4 * (q - p) + 16 > out_cap) {
      int64_t ncap = 4 * (q - p) + 16;
      unsigned char* nout = (unsigned char*)realloc(out, (size_t)ncap);
      if (!nout) {
        sink.err = ENOMEM;
        ok = false;
        break;
      }
      out = nout;
      out_cap = ncap;
    }
    // Newlines need a look only when they may be written otherwise: CR-LF, or an attribute
    // byte 1 (filler line) or 2 (soft break) somewhere in the piece.
    const unsigned char* a = attrs + (p - text);
    bool plain_newlines = !crlf && !one_ending && !special_newline_attrs(a, a + (q - p));
    unsigned char* o = out;
    if (plain_newlines && !utf8) {
      ok = sink.put(p, q - p);   // the bytes as they are
      p = q;
    } else if (plain_newlines) {
      o += detached ? BufferView::loose_to_utf8(p, q - p, o) : w.to_utf8(p, q - p, o, true);
      p = q;
    }
    while (p < q) {
      const unsigned char* nl = (const unsigned char*)memchr(p, '\n', (size_t)(q - p));
      const unsigned char* stop = nl ? nl : q;
      if (utf8) {
        o += detached ? BufferView::loose_to_utf8(p, stop - p, o) : w.to_utf8(p, stop - p, o, true);
      } else {
        memcpy(o, p, (size_t)(stop - p));
        o += stop - p;
      }
      if (!nl) {
        p = q;
        break;
      }
      unsigned char at = attrs[nl - text];
      if (at == 2) {
        *o++ = ' ';             // soft break
      } else if (at != 1) {     // a comparison filler line is never written
        bool kept_cr = kept_crs && nl > text && nl[-1] == '\r' && o > out;
        if (kept_cr && one_ending) o--, kept_cr = false;
        if (crlf && !kept_cr) *o++ = '\r';
        *o++ = '\n';
      }
      p = nl + 1;
    }
    if (ok && o > out) ok = sink.put(out, o - out);
    if (ok && sink.slices && p < end && !sink.slices->between(p - text, len)) {
      sink.gz_err = sink.slices->stopped ? "stopped" : "the text changed while it was written";
      ok = false;
    }
  }
  crypt_key::wipe_bytes(out, (size_t)out_cap);   // it may hold a ciphered buffer's text
  free(out);
  return ok;
}

// The buffer's text piece by piece (no line spans two), so that a save leaves the text where
// the user's typing has it.
bool encode_buffer(BufferView& w, Sink& sink) {
  for (const TextPiece& p : w.buffer->pieces())
    if (!encode_text(w, p.base + p.from, p.to - p.from, p.attr_base + p.from, w.file_encoding(),
                     sink))
      return false;
  return true;
}

// Bytes in memory with free room kept before them (and after them) for the cipher's header
// and padding. They are plain text: wiped whenever they are let go.
struct Bytes {
  unsigned char* data = nullptr;
  int64_t len = 0;      // bytes after the room before
  int64_t cap = 0;      // bytes after the room before, the room after included
  int64_t before = 0;
  bool reserve(int64_t n) {
    if (n + ciphered_file::kRoomAfter <= cap) return true;
    int64_t ncap = n + ciphered_file::kRoomAfter + n / 2 + 4096;
    unsigned char* nd = (unsigned char*)malloc((size_t)(before + ncap));
    if (!nd) return false;
    if (data) {
      memcpy(nd, data, (size_t)(before + len));
      crypt_key::wipe_bytes(data, (size_t)(before + cap));
      free(data);
    }
    data = nd;
    cap = ncap;
    return true;
  }
  unsigned char* payload() { return data + before; }
  ~Bytes() {
    if (data) crypt_key::wipe_bytes(data, (size_t)(before + cap));
    free(data);
  }
};

bool append_bytes(Bytes& b, const unsigned char* p, int64_t n) {
  if (!b.reserve(b.len + n)) return false;
  memcpy(b.payload() + b.len, p, (size_t)n);
  b.len += n;
  return true;
}

// The whole gzip file of `in`, one member, deflated in memory.
bool gzip_in_memory(Bytes& in, Bytes& out) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  bool ok = out.reserve((int64_t)deflateBound(&zs, (uLong)in.len) + 64);
  const unsigned char* ip = in.payload();
  int64_t left = in.len;
  int rc = Z_OK;
  while (ok) {
    if (zs.avail_in == 0 && left > 0) {
      int64_t piece = left < (1 << 30) ? left : (1 << 30);
      zs.next_in = (Bytef*)ip;
      zs.avail_in = (uInt)piece;
      ip += piece;
      left -= piece;
    }
    if (out.cap - ciphered_file::kRoomAfter - out.len < 4096 && !out.reserve(out.len + (1 << 20))) {
      ok = false;
      break;
    }
    int64_t room = out.cap - ciphered_file::kRoomAfter - out.len;
    if (room > (1 << 30)) room = 1 << 30;
    zs.next_out = out.payload() + out.len;
    zs.avail_out = (uInt)room;
    rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.len += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
  }
  deflateEnd(&zs);
  return ok;
}

// One gzip member of the n bytes at p, written to fp as a save writes it.
bool gzip_to_file(const unsigned char* p, int64_t n, FILE* fp) {
  Sink sink;
  sink.fp = fp;
  int fd = fflush(fp) == 0 ? dup(fileno(fp)) : -1;
  sink.gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
  if (!sink.gz) {
    if (fd >= 0) close(fd);
    return false;
  }
  gzbuffer(sink.gz, kGzipBuffer);
  bool ok = sink.put(p, n);
  return gzclose(sink.gz) == Z_OK && ok;
}

// A save's pause while its key is derived: the text is not written yet (a part done of 0 would
// begin the save's pauses anew).
bool pause_save(void* p) { return static_cast<SaveSlices*>(p)->between(1, 1000); }

// Encodes the text and ciphers it a piece at a time with the key of the phrase and the
// buffer's salt, into fp: its plain text touches no file. With slices, events run between the
// pieces and between the parts of the key's derivation.
bool write_sealed(BufferView& w, FILE* fp, const char* path, SaveSlices* slices) {
  TextBuffer& b = *w.buffer;
  unsigned char header[ciphered_file::kHeaderLength];
  if (!ciphered_file::new_header(header, b.has_cipher_salt ? b.cipher_salt : nullptr)) {
    w.message("Cannot write %s: no random bytes for the cipher", path);
    return false;
  }
  const unsigned char* key = crypt_key::file_key(
      ciphered_file::salt_of(header), ciphered_file::kIterations, slices ? pause_save : nullptr,
      slices);
  if (!key) {
    if (!crypt_key::is_set()) w.message("%s: not saved: a ciphered file needs a key", path);
    else if (!slices || !slices->stopped) w.message("Cannot write %s: the text changed while it was written", path);
    return false;
  }
  memcpy(b.cipher_salt, ciphered_file::salt_of(header), sizeof b.cipher_salt);
  b.has_cipher_salt = true;
  ciphered_file::SealedWriter out(fp);
  Sink sink;
  sink.sealed = &out;
  sink.slices = slices;
  errno = 0;
  if (!out.start(key, header) || !encode_buffer(w, sink) || !out.finish() || fflush(fp) != 0) {
    if (!sink.err && !sink.gz_err) sink.err = errno ? errno : EIO;
    w.message("Cannot write %s: %s", path, sink.why());
    return false;
  }
  return true;
}

// Encodes the text in memory, deflates it there when it is also compressed, ciphers it with
// the key of the phrase and the buffer's salt and writes the file with one write: its plain
// text touches no file. Without compression it is written a piece at a time.
bool write_ciphered(BufferView& w, FILE* fp, const char* path, SaveSlices* slices) {
  if (!w.get_key(false)) {
    w.message("%s: not saved: a ciphered file needs a key", path);
    return false;
  }
  const bool gz = w.file_flags & BufferView::kFileGzip;
  if (!gz) return write_sealed(w, fp, path, slices);
  Bytes text, packed;
  text.before = gz ? 0 : ciphered_file::kRoomBefore;
  packed.before = ciphered_file::kRoomBefore;
  Sink sink;
  sink.mem = &text;
  sink.limit = BufferView::max_text;
  bool ok = text.reserve(w.length() + 64) && encode_buffer(w, sink);
  if (!ok) {
    w.message("Cannot write %s: %s", path, sink.why());
    return false;
  }
  Bytes& payload = gz ? packed : text;
  if (gz && !gzip_in_memory(text, packed)) {
    w.message("Cannot write %s: cannot compress it", path);
    return false;
  }
  TextBuffer& b = *w.buffer;
  int64_t n = ciphered_file::seal(payload.data, payload.len,
                                  b.has_cipher_salt ? b.cipher_salt : nullptr, b.cipher_salt);
  if (n == -1) {
    w.message("Cannot write %s: no random bytes for the cipher", path);
    return false;
  }
  if (n < 0) {
    w.message("%s: not saved: a ciphered file needs a key", path);
    return false;
  }
  b.has_cipher_salt = true;
  if (fwrite(payload.data, 1, (size_t)n, fp) != (size_t)n || fflush(fp) != 0) {
    w.message("Cannot write %s: %s", path, strerror(errno ? errno : EIO));
    return false;
  }
  return true;
}

// Whether `path` is the file (device, inode) recorded at a load, whatever name reaches it.
bool names_file(const char* path, uint64_t dev, uint64_t ino) {
  struct stat st;
  return stat(path, &st) == 0 && (uint64_t)st.st_dev == dev && (uint64_t)st.st_ino == ino;
}

// A load from an older cipher layout keeps the file it came from (`st`), never to be written
// with that text.
void note_older_file(BufferView& w, const struct stat& st) {
  if (!w.buffer->older_cipher) return;
  w.buffer->older_dev = (uint64_t)st.st_dev;
  w.buffer->older_ino = (uint64_t)st.st_ino;
}

}  // namespace

FILE* BufferView::open_for_loading(const char* path) {
  if (!path || !*path) {
    message("No file name");
    return nullptr;
  }
  const char* why = nullptr;
  struct stat st;
  int fd = open_regular(path, &why, &st);
  if (fd < 0) {
    if (errno == EISDIR || errno == ENODEV) message("%s: %s", path, why);
    else message("Cannot open %s: %s", path, why);
    return nullptr;
  }
  if (written_in_place(st)) {   // half old, half new until the save ends
    message("%s: being saved: open it once the save ends", path);
    close(fd);
    return nullptr;
  }
  FILE* fp = fdopen(fd, "rb");
  if (!fp) {
    message("Cannot open %s: %s", path, strerror(errno));
    close(fd);
  }
  return fp;
}

bool BufferView::load_file(const char* path) {
  FILE* fp = open_for_loading(path);
  if (!fp) return false;
  Content c;
  bool ok = read_content(*this, fp, path, false, max_text,
                         buf_end == buf_start, c);
  struct stat st;
  bool stated = fstat(fileno(fp), &st) == 0;
  fclose(fp);
  if (!ok) return false;
  const int64_t text_len = c.len;   // of the file's text, inflated

  if (!no_command_blocks) undo_write_block(kUndoCommand, (int)(point - buf_start), nullptr, 0, nullptr);
  undo_write_block(kUndoFilename, (int)(point - buf_start), (const unsigned char*)file_name,
                   file_name ? file_name_len : 0, nullptr);
  if (file_name != path) {
    char* copy = strdup(path);
    if (!copy) {
      message("Not enough memory to load %s", path);
      return false;
    }
    free(file_name);
    file_name = copy;
    file_name_len = (int)strlen(copy);
  }
  ok = load_content(*this, c, false);
  if (ok && stated) note_older_file(*this, st);
  remember_file(stated ? &st : nullptr);
  note_logged_file(ok && stated ? &st : nullptr, text_len);
  return ok;
}

bool BufferView::load_file(FILE* fp, const char* path, bool raw) {
  LoadSlices slices(*this);
  Content c;   // goes before slices: the room reserved for a load given up is let go first
  if (!read_content(*this, fp, path, raw, max_text, buf_end == buf_start, c,
                    &slices))
    return false;
  const int64_t text_len = c.len;   // of the file's text, inflated
  bool ok = load_content(*this, c, raw, &slices);
  slices.finish();
  if (ok && slices.stopped) {
    // The room taken for the whole file is not needed by the part kept.
    give_back_room();
    // The file goes on past this text: it must not be saved over it.
    for (BufferView* v : buffer->views) v->read_only = true;
    struct stat st;
    buffer->partial_load = true;
    buffer->partial_dev = buffer->partial_ino = 0;
    if (fstat(fileno(fp), &st) == 0) {
      buffer->partial_dev = (uint64_t)st.st_dev;
      buffer->partial_ino = (uint64_t)st.st_ino;
    }
    LongLoad::stopped(*this);
  }
  struct stat st;
  const bool stated = fstat(fileno(fp), &st) == 0;
  if (ok && stated) note_older_file(*this, st);
  note_logged_file(ok && !raw && stated ? &st : nullptr, text_len);
  return ok;
}

bool BufferView::insert_file(FILE* fp, const char* path, bool raw) {
  // Into an empty buffer, the file's flags come with it: an older layout's file too.
  const bool was_empty = buf_end == buf_start;
  // Into a text, the file is read aside, and a large one goes in a piece at a time between
  // events: the rest of the text cannot stand where the file's bytes are read.
  const bool aside = !was_empty && !monoline && !undoing;
  const bool in_place = was_empty && !monoline && !undoing;
  LoadSlices slices(*this);
  PieceInsertion ins(*this);
  Content c;
  bool ok = read_content(*this, fp, path, raw, room_for_insertion(*this), !aside, c,
                         aside || in_place ? &slices : nullptr);
  if (ok && in_place && slices.running) ok = load_in_pieces(ins, c, raw, slices) == Pieces::kInserted;
  else if (ok && (slices.stopped || ins.taken_back)) ok = false;
  else if (ok && slices.running) ok = insert_in_pieces(ins, c, raw, slices) == Pieces::kInserted;
  else if (ok) ok = insert_content(*this, c, raw);
  c.release();
  slices.finish();
  if (slices.stopped) message("Insertion stopped: the text is as it was");
  if (!ok) return false;
  struct stat st;
  if (was_empty && fstat(fileno(fp), &st) == 0) note_older_file(*this, st);
  return true;
}

namespace {

// The buffer's file into fp; with slices, events are let through between its pieces. `text_len`
// gets the length of the text written, before any compression.
bool write_text(BufferView& w, FILE* fp, const char* path, SaveSlices* slices,
                int64_t* text_len = nullptr) {
  if (!fp) {
    w.message("Cannot write %s", path);
    return false;
  }
  if (w.file_flags & BufferView::kFileCiphered) return write_ciphered(w, fp, path, slices);
  Sink sink;
  sink.fp = fp;
  sink.slices = slices;
  sink.limit = BufferView::max_text;
  if (w.file_flags & BufferView::kFileGzip) {
    // The member goes into the caller's file through a second descriptor of it.
    int fd = fflush(fp) == 0 ? dup(fileno(fp)) : -1;
    sink.gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
    if (!sink.gz) {
      if (fd >= 0) close(fd);
      w.message("Cannot write %s: %s", path, strerror(errno ? errno : ENOMEM));
      return false;
    }
    gzbuffer(sink.gz, kGzipBuffer);
  }
  bool ok = encode_buffer(w, sink);
  if (text_len) *text_len = sink.written;
  if (sink.gz) {
    errno = 0;
    int rc = gzclose(sink.gz);
    if (ok && rc != Z_OK) {
      ok = false;
      if (rc == Z_ERRNO || errno) sink.err = errno ? errno : EIO;
      else sink.gz_err = zError(rc);
    }
  }
  // A save stopped by ^G is said so by the caller.
  if (!ok && !(slices && slices->stopped)) w.message("Cannot write %s: %s", path, sink.why());
  return ok;
}

}  // namespace

bool BufferView::write_file(FILE*& fp, const char* path) {
  return write_text(*this, fp, path, nullptr);
}

bool BufferView::save_file(const char* path) {
  if (!path || !*path) {
    message("No file name");
    return false;
  }
  if (refused_busy()) return false;
  // A part of a file written over it would lose the rest.
  if (buffer->partial_load && names_file(path, buffer->partial_dev, buffer->partial_ino)) {
    message("%s: not saved: only a part of it was loaded", path);
    return false;
  }
  // Text deciphered with a phrase nothing checked may be garbage: sealed over its file, it
  // would take the text away for good. Written elsewhere, the file stays for the right phrase.
  if (buffer->older_cipher && names_file(path, buffer->older_dev, buffer->older_ino)) {
    message("%s: not saved over its older cipher layout (its pass phrase could not be "
            "checked): save it under another name", path);
    return false;
  }
  // Text deciphered with what looked like a wrong key would be ciphered again over the file,
  // which the right key could then no longer open.
  if (key_doubtful && read_only) {
    message("%s: not saved: its text looks deciphered with a wrong key", path);
    return false;
  }
  // Nothing is opened before the key question: without a key the old file stays.
  if ((file_flags & kFileCiphered) && !get_key(false)) {
    message("%s: not saved: a ciphered file needs a key", path);
    return false;
  }
  // The built-in phrase opens the file for anyone with this editor: asked once per buffer
  // and phrase.
  if ((file_flags & kFileCiphered) && crypt_key::is_default() &&
      buffer->empty_phrase_agreed != crypt_key::serial()) {
    if (!yes_no_hook || !yes_no_hook(*this, kEmptyPhraseQuestion)) {
      message("%s: not saved: the empty pass phrase would not protect it", path);
      return false;
    }
    buffer->empty_phrase_agreed = crypt_key::serial();
  }
  // From the look at the file to its replacement, nobody else replaces it.
  std::unique_lock<std::mutex> hold;
  if (save_lock) hold = std::unique_lock<std::mutex>(*save_lock);
  // A symbolic link keeps pointing at the file it names: that file is the one replaced.
  std::string resolved = write_target(path);
  const char* target = resolved.c_str();
  struct stat st;
  bool exists = stat(target, &st) == 0;
  if (exists && refuse_non_regular(*this, st, path)) {
    return false;
  }
  if (exists && access(target, W_OK) != 0) {
    message("Cannot save %s: %s", path, strerror(errno));
    return false;
  }
  SafeWrite out;
  if (!out.begin(target, 0666, exists ? &st : nullptr)) {
    message("Cannot save %s: %s", path, strerror(out.err));
    return false;
  }
  // A large text is written between events, but not while undoing (the undo holds the text as
  // it goes). In place, the file is incomplete meanwhile: no other save or load of this process
  // touches it (SafeWrite refuses them), and a failure says what undo puts back. A ciphered
  // text is written so whatever its length: its key may take long to derive. Compressed inside
  // the cipher, it is packed in memory in one go.
  const bool ciphered = file_flags & kFileCiphered;
  const bool sliced = LongSave::hook && !undoing &&
                      (ciphered ? !(file_flags & kFileGzip) : length() > LongSave::slice);
  // Events run between its pieces, and any of them may close or move the gap: such a save
  // reads the text in one piece.
  if (sliced) buffer->make_whole();
  SaveSlices slices(*this, hold);
  slices.fp = out.fp;
  slices.quiet_outside = quiet_messages;
  slices.in_place = out.in_place;
  if (sliced) {
    LongSave::begin(*this);
    LongSave::pause(*this, 0);
  }
  auto give_up = [&] {
    if (sliced) {
      LongSave::pause(*this, 1);
      LongSave::end(*this);
    }
    return false;
  };
  // Written in place, a text that encodes to more than the editor opens would fail half way:
  // its size is counted first whenever the encoding may make it too large, between events as
  // the writing is.
  if (out.in_place && !ciphered && file_encoding() && length() > max_text / 4) {
    Sink count;
    count.count_only = true;
    count.limit = max_text;
    count.slices = sliced ? &slices : nullptr;
    const bool counted = encode_buffer(*this, count);
    slices.flushed = 0;   // nothing was written: the writing's pieces start from there
    if (!counted) {
      message("Cannot save %s: %s", path, count.why());
      return give_up();
    }
  }
  // The old file is opened before it is replaced: the descriptor keeps its bytes for the undo
  // record, written once the save has succeeded. Written in place, the file loses them with
  // the first write: the record must be in the log before it.
  bool keep_old = !monoline && !undoing && !undo_suspended && undo_fp;
  OldFile old;
  bool log = keep_old && open_old_file(path, old);
  if (out.in_place && keep_old &&
      (!log || !log_saved_file((int)offset_of(point), old))) {
    message("Cannot save %s: its old text could not be kept for undo", path);
    return give_up();
  }

  // A failure in place leaves the file incomplete: the message says so after the reason.
  const char* damage = !out.in_place ? "" : log ? " (file incomplete: undo puts it back)"
                                                : " (file incomplete)";
  if (out.in_place) quiet_messages++;
  int64_t text_len = -1;
  bool ok = write_text(*this, out.fp, path, sliced ? &slices : nullptr,   // says why on failure
                       &text_len);
  if (out.in_place) {
    quiet_messages--;
    if (!ok) message("%s%s", quiet_text, damage);
  }
  if (!ok && slices.stopped) message("Save stopped: %s left as it was", path);
  // The replaced file's blocks are freed when its last descriptor closes, which takes long for
  // a large one: that descriptor is closed by a thread of its own.
  int replaced = sliced && ok && exists && !out.in_place ? open_regular(target) : -1;
  // The wait for the disk at the end lets events through too. A ^G then comes too late: the
  // file is whole.
  slices.fp = nullptr;
  if (ok && !out.commit(target, sliced ? std::function<void()>([&] { slices.events_at_end(); })
                                       : nullptr)) {
    message("Cannot save %s: %s%s", path, strerror(out.err), damage);
    ok = false;
  }
  if (hold.owns_lock()) hold.unlock();   // the callbacks below may look at projects
  if (ok) {
    bool stated = stat(target, &st) == 0;
    remember_file(stated ? &st : nullptr);
    // The old file's bytes go into the log between events too (a ciphered file has no mark
    // there: it is copied whole).
    // (its part shown stays above any of the text's, which is below 1 - 1 / length)
    auto pause = [](void* v, double part) {
      LongSave::pause(*static_cast<BufferView*>(v), 1 - 1e-12 * (1 - part));
    };
    bool logged = log && (out.in_place || log_saved_file((int)offset_of(point), old,
                                                         sliced ? +pause : nullptr, this,
                                                         LongSave::slice));
    note_logged_file(logged && stated ? &st : nullptr, text_len);
    modify_buffer(false);
  }
  if (sliced) {
    LongSave::pause(*this, 1);
    LongSave::end(*this);
  }
  if (replaced >= 0) {
    if (old.fd >= 0) close(old.fd);
    old.fd = -1;
    if (!start_disk_thread([replaced] { close(replaced); }, {replaced})) close(replaced);
  }
  return ok;
}

bool (*BufferView::key_hook)(BufferView&, bool) = nullptr;
bool (*BufferView::yes_no_hook)(BufferView&, const char*) = nullptr;
const char BufferView::kOlderCipherMessage[] =
    "Older cipher layout: its pass phrase cannot be checked. Opened read-only; it is saved "
    "under another name only";
const char BufferView::kEmptyPhraseWarning[] =
    "Empty pass phrase: the built-in one, which anyone with this editor has. Files ciphered "
    "with it are not protected";
const char BufferView::kEmptyPhraseQuestion[] =
    "Empty pass phrase: anyone with this editor can open this file. Save it so? [y/N]";
std::mutex* BufferView::save_lock = nullptr;

bool BufferView::get_key(bool force) {
  if (!force && crypt_key::is_set()) return true;
  return key_hook && key_hook(*this, force);
}

void BufferView::remember_file(const struct stat* st) {
  FileStamp stamp;
  int64_t t = 0;
  if (st) {
    t = (int64_t)st->st_mtime;
    stamp.mtime_nsec = (int64_t)st->st_mtim.tv_nsec;
    stamp.size = (int64_t)st->st_size;
    stamp.dev = (uint64_t)st->st_dev;
    stamp.ino = (uint64_t)st->st_ino;
  }
  mtime = t;
  file_stamp = stamp;
}

bool BufferView::changed_on_disk(const char* path) const {
  if (!path) path = file_name;
  if (!path) return false;
  struct stat st;
  if (stat(path, &st) != 0) return mtime != 0;
  if ((int64_t)st.st_mtime != mtime) return true;
  const FileStamp& s = file_stamp;
  if (s.size < 0) return false;
  return (int64_t)st.st_mtim.tv_nsec != s.mtime_nsec || (int64_t)st.st_size != s.size ||
         (uint64_t)st.st_dev != s.dev || (uint64_t)st.st_ino != s.ino;
}

namespace {

// Bytes of memory the machine can still give without swapping, or -1 when unknown.
// NUVK_MEMORY_AVAILABLE stands in for the reading (tests give a small machine).
int64_t available_memory() {
  if (const char* v = getenv("NUVK_MEMORY_AVAILABLE")) {
    char* end;
    long long n = strtoll(v, &end, 10);
    if (end != v && !*end && n > 0) return n;
  }
  if (FILE* f = fopen("/proc/meminfo", "re")) {
    char line[128];
    long long kb = -1;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    fclose(f);
    if (kb > 0) return (int64_t)kb * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? (int64_t)pages * page : -1;
}

}  // namespace

int64_t BufferView::load_limit() {
  int64_t limit = max_text;
  // While loading, the content, the text and its attribute bytes are in memory at once.
  int64_t avail = available_memory();
  if (avail > 0 && avail / 3 < limit) limit = avail / 3;
  return limit;
}

int BufferView::decode_umask(const char* path) {
  if (!file_options.dir_umask || !*file_options.dir_umask || !path) return -1;
  const char* slash = strrchr(path, '/');
  char* dir;
  if (!slash) dir = strdup(".");
  else if (slash == path) dir = strdup("/");
  else dir = strndup(path, (size_t)(slash - path));
  if (!dir) return -1;
  char* real = realpath(dir, nullptr);
  free(dir);
  if (!real) return -1;
  char* d = real;
  size_t hl = home_prefix(real);
  if (hl > 0) {
    d = real + hl - 1;
    *d = '~';
  }
  size_t dl = strlen(d);
  int result = -1;
  for (const char* e = file_options.dir_umask; *e;) {
    const char* paren = strchr(e, '(');
    const char* colon = strchr(e, ':');
    if (!paren || (colon && colon < paren)) {
      if (!colon) break;
      e = colon + 1;
      continue;
    }
    if ((size_t)(paren - e) == dl && !strncmp(e, d, dl)) {
      const char* q = paren + 1;
      int v = 0;
      while (*q >= '0' && *q <= '7' && v <= 07777) v = v * 8 + (*q++ - '0');
      if (*q == ')' && v <= 07777) result = v;
      else fprintf(stderr, "Bad syntax for \"dir_umask\"\n");
      break;
    }
    const char* close = strchr(paren, ')');
    const char* next = strchr(close ? close : paren, ':');
    if (!next) break;
    e = next + 1;
  }
  free(real);
  return result;
}

void BufferView::tilde(char*& path) {
  if (!path) return;
  size_t hl = home_prefix(path);
  if (hl == 0) return;
  path += hl - 1;
  *path = '~';
}

int BufferView::file_encoding() const {
  return (convert_utf8 && utf8_file ? kEncodingUtf8 : 0) |
         (detect_encoding && write_crlf ? kEncodingCrlf : 0);
}

bool BufferView::put_back_text(const char* path, const std::string& text,
                               const std::string& attrs, int encoding, int64_t size) {
  Bytes bytes;
  Sink sink;
  sink.mem = &bytes;
  std::string zeros;
  const std::string& a = attrs.size() == text.size() ? attrs : (zeros.assign(text.size(), 0), zeros);
  if (!encode_text(*this, (const unsigned char*)text.data(), (int64_t)text.size(),
                   (const unsigned char*)a.data(), encoding, sink)) {
    message("Cannot restore %s: %s", path, sink.why());
    return false;
  }
  // Another size is another text: the file is left rather than given a wrong one.
  if (bytes.len != size) {
    message("Cannot restore %s: its old text is not in the undo log", path);
    return false;
  }
  std::string resolved = write_target(path);
  const char* target = resolved.c_str();
  struct stat st;
  bool exists = stat(target, &st) == 0;
  SafeWrite out;
  bool ok = out.begin(target, 0666, exists ? &st : nullptr);
  errno = 0;
  if (ok && (encoding & kEncodingGzip)) {
    ok = gzip_to_file(bytes.payload(), bytes.len, out.fp);
    if (!ok) out.err = errno ? errno : EIO;
  } else if (ok && bytes.len > 0 &&
             fwrite(bytes.payload(), 1, (size_t)bytes.len, out.fp) != (size_t)bytes.len) {
    out.err = errno ? errno : EIO;
    ok = false;
  }
  if (ok) ok = out.commit(target);
  if (!ok) message("Cannot restore %s: %s", path, strerror(out.err ? out.err : EIO));
  return ok;
}
