#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#ifdef __GLIBC__
#include <stdio_ext.h>
#endif

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>


#include "core/text/buffer_view.h"
#include "core/text/home_prefix.h"
#include "core/text/process_values.h"
#include "core/text/safe_write.h"
#include "core/text/undo_files.h"
#include "core/text/undo_recovery.h"
#include "core/text/whole_file.h"

// The log is a file of records, each ending with the offset of its own first byte, so that undo
// can walk backwards without an index. It holds history, not copies: attributes only where
// the text cannot give them back, a save as a mark when the log already holds the old file's
// text, a close as a mark after which the records give the text back. The file position of
// the shared handle is the undo position of the buffer; records between it and redo_limit are
// the redo future.
//
// Nothing read from the log is trusted: every length and back link is checked against the log's
// size and every offset against the buffer before it is used, and a record that does not fit
// stops the walk with a message.

char BufferView::undo_dir[256];
uint32_t BufferView::nuv_current_id = 0;
char* BufferView::last_filename[1024];
BufferView* BufferView::_goodbye_ = nullptr;

namespace {

const int kHeaderSize = 33;
const int kRecordOverhead = 41;   // header and back link
// Set in the kind of a record whose attribute stretch is left out (none kept).
const uint32_t kNoAttrs = 0x100;
const int kLastFilenames = 1024;

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
void put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (unsigned char)(v >> (8 * i));
}
uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const unsigned char* p) {
  return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

// Mode references are 1 + an index into this process-wide table, so that a damaged record can
// never hand the widget a wild pointer; 0 (no mode, or no memory for the table) leaves the
// mode as is. The table grows with the modes met, however many the startup file defines.
std::vector<NuvMode*> known_modes;

uint64_t mode_ref(NuvMode* m) {
  if (!m) return 0;
  for (size_t i = 0; i < known_modes.size(); i++)
    if (known_modes[i] == m) return (uint64_t)i + 1;
  try {
    known_modes.push_back(m);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return (uint64_t)known_modes.size();
}

bool valid_mode_ref(uint64_t ref) { return ref <= (uint64_t)known_modes.size(); }

// One record as read back; data and attrs are heap copies of L bytes each.
struct Record {
  int64_t start = 0;
  uint32_t kind = 0;
  bool modified = false;
  int32_t cur_line = 0;
  int32_t cur_col = 0;
  uint32_t block = 0;
  int32_t offset = 0;
  uint64_t mode = 0;
  int32_t len = 0;
  bool has_attrs = true;
  unsigned char* data = nullptr;
  unsigned char* attrs = nullptr;   // null: attribute 0 everywhere
  int64_t end() const { return start + kRecordOverhead + (has_attrs ? 2 : 1) * (int64_t)len; }
  ~Record() {
    free(data);
    free(attrs);
  }
};

enum ReadResult { kReadOk, kReadDamaged, kReadNoMemory };

bool read_exact(FILE* fp, int64_t pos, void* buf, size_t n) {
  return fseeko(fp, (off_t)pos, SEEK_SET) == 0 && fread(buf, 1, n, fp) == n;
}

int64_t file_size(FILE* fp) {
  struct stat st;
  return fstat(fileno(fp), &st) == 0 ? (int64_t)st.st_size : -1;
}

void decode_header(const unsigned char* h, Record& r) {
  r.kind = get32(h) & ~kNoAttrs;
  r.has_attrs = !(get32(h) & kNoAttrs);
  r.modified = h[4] != 0;
  r.cur_line = (int32_t)get32(h + 5);
  r.cur_col = (int32_t)get32(h + 9);
  r.block = get32(h + 13);
  r.offset = (int32_t)get32(h + 17);
  r.mode = get64(h + 21);
  r.len = (int32_t)get32(h + 29);
}

// Reads the header of the record at r.start and checks that it ends within `limit`.
ReadResult read_header(FILE* fp, int64_t limit, Record& r) {
  unsigned char h[kHeaderSize];
  if (r.start < 0 || r.start + kRecordOverhead > limit || !read_exact(fp, r.start, h, sizeof h))
    return kReadDamaged;
  decode_header(h, r);
  if (r.len < 0 || r.end() > limit || !valid_mode_ref(r.mode)) return kReadDamaged;
  return kReadOk;
}

// Data and attributes of a record whose header is read; the back link must name its start.
ReadResult read_body(FILE* fp, Record& r) {
  size_t n = (size_t)r.len;
  r.data = (unsigned char*)malloc(n ? n : 1);
  if (r.has_attrs) r.attrs = (unsigned char*)malloc(n ? n : 1);
  if (!r.data || (r.has_attrs && !r.attrs)) return kReadNoMemory;
  unsigned char link[8];
  if (!read_exact(fp, r.start + kHeaderSize, r.data, n) ||
      (r.has_attrs && fread(r.attrs, 1, n, fp) != n) || fread(link, 1, 8, fp) != 8 ||
      (int64_t)get64(link) != r.start)
    return kReadDamaged;
  // An older log holds every attribute: the mode's own come back from the mode.
  if (r.attrs)
    for (size_t i = 0; i < n; i++) r.attrs[i] = kept_undo_attr(r.attrs[i]);
  return kReadOk;
}

// The back link of a record whose header is read, its body left on disk: it must name its start.
ReadResult read_link(FILE* fp, Record& r) {
  unsigned char link[8];
  if (!read_exact(fp, r.end() - 8, link, 8) || (int64_t)get64(link) != r.start)
    return kReadDamaged;
  return kReadOk;
}

// The record that ends at `pos`, found through its back link.
ReadResult read_record_before(FILE* fp, int64_t pos, int64_t limit, Record& r, bool body) {
  unsigned char link[8];
  if (pos < kRecordOverhead || pos > limit || !read_exact(fp, pos - 8, link, 8))
    return kReadDamaged;
  uint64_t back = get64(link);
  if (back > (uint64_t)(pos - kRecordOverhead)) return kReadDamaged;
  r.start = (int64_t)back;
  ReadResult res = read_header(fp, pos, r);
  if (res != kReadOk) return res;
  if (r.end() != pos) return kReadDamaged;
  return body ? read_body(fp, r) : kReadOk;
}

ReadResult read_record_at(FILE* fp, int64_t pos, int64_t limit, Record& r, bool body) {
  r.start = pos;
  ReadResult res = read_header(fp, limit, r);
  if (res != kReadOk) return res;
  return body ? read_body(fp, r) : kReadOk;
}

// Tells a file load or rename from other blocks: an Insert right after a Filename, and a
// Filename that is the first of the two kinds or follows an Insert, count down from 3.
struct FileEventCounter {
  int count = 3;
  int previous = -1;
  void applied(int kind) {
    if (kind == BufferView::kUndoInsert) {
      if (previous == BufferView::kUndoFilename) count--;
    } else if (kind == BufferView::kUndoFilename) {
      if (previous < 0 || previous == BufferView::kUndoInsert) count--;
    } else {
      return;
    }
    previous = kind;
  }
  bool file_event() const { return count == 0; }
};

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Whatever the failed write left in the stream's buffer must not reach the file later.
void drop_buffered_output(FILE* fp) {
#ifdef __GLIBC__
  __fpurge(fp);
#else
  fpurge(fp);
#endif
  clearerr(fp);
}

// Whether any attribute of the stretch is one the log keeps.
bool keeps_attrs(const unsigned char* attrs, int len) {
  if (!attrs) return false;
  for (int i = 0; i < len; i++)
    if (kept_undo_attr(attrs[i])) return true;
  return false;
}

// The data and attributes of a record: a soft break (newline with attribute 2) is logged as a
// blank, and its attribute as 0; the attributes are written only when keep is set.
bool write_data(FILE* fp, const unsigned char* data, int len, const unsigned char* attrs,
                bool keep) {
  if (len == 0) return true;
  if (!attrs) return fwrite(data, 1, (size_t)len, fp) == (size_t)len;
  int i = 0;
  while (i < len) {
    int j = i;
    for (;;) {
      const unsigned char* nl = (const unsigned char*)memchr(data + j, '\n', (size_t)(len - j));
      if (!nl) {
        j = len;
        break;
      }
      j = (int)(nl - data);
      if (attrs[j] == 2) break;
      j++;
    }
    if (j > i && fwrite(data + i, 1, (size_t)(j - i), fp) != (size_t)(j - i)) return false;
    if (j < len && fputc(' ', fp) == EOF) return false;
    i = j + 1;
  }
  if (!keep) return true;
  unsigned char piece[1 << 14];
  for (i = 0; i < len; i += (int)sizeof piece) {
    int n = len - i < (int)sizeof piece ? len - i : (int)sizeof piece;
    for (int k = 0; k < n; k++) piece[k] = kept_undo_attr(attrs[i + k]);
    if (fwrite(piece, 1, (size_t)n, fp) != (size_t)n) return false;
  }
  return true;
}

// --- Saved File payloads ----------------------------------------------------------------
// [0,4) n + 1 (the file existed) or ~n (it did not), n the path's length; [4,12) access and
// [12,20) modification time in seconds; the path and its zero; then the old file's bytes.

const int kPayloadHead = 20;

struct SavedFile {
  bool existed = false;
  int64_t atime = 0;
  int64_t mtime = 0;
  const char* path = nullptr;
  const unsigned char* bytes = nullptr;
  int64_t n_bytes = 0;
};

bool parse_saved_file(const unsigned char* p, int len, SavedFile& f) {
  if (!p || len < kPayloadHead + 1) return false;
  int32_t first = (int32_t)get32(p);
  if (first == 0) return false;
  int64_t n = first > 0 ? (int64_t)first - 1 : ~(int64_t)first;
  if (kPayloadHead + n + 1 > len) return false;
  const char* path = (const char*)p + kPayloadHead;
  if (n == 0 || path[n] != 0 || memchr(path, 0, (size_t)n)) return false;
  f.existed = first > 0;
  f.atime = (int64_t)get64(p + 4);
  f.mtime = (int64_t)get64(p + 12);
  f.path = path;
  f.bytes = p + kPayloadHead + n + 1;
  f.n_bytes = len - (kPayloadHead + n + 1);
  return f.existed || f.n_bytes == 0;
}

void set_file_times(const SavedFile& f) {
  struct utimbuf times;
  times.actime = (time_t)f.atime;
  times.modtime = (time_t)f.mtime;
  utime(f.path, &times);
}

// The buffer remembers the file as it now is on disk; without one, the time of the record.
void set_mtime(BufferView& w, const char* path, int64_t t) {
  struct stat st;
  if (stat(path, &st) == 0) {
    w.remember_file(&st);
    return;
  }
  w.remember_file(nullptr);
  w.mtime = t;
}

// The old bytes replace the target whole, which keeps its owner and mode: the file on disk is
// never left half written.
bool put_back_file(BufferView& w, const SavedFile& f) {
  char* real = realpath(f.path, nullptr);
  const char* target = real ? real : f.path;
  struct stat st;
  bool exists = stat(target, &st) == 0;
  SafeWrite out;
  bool ok = out.begin(target, 0666, exists ? &st : nullptr);
  errno = 0;
  if (ok && f.n_bytes > 0 && fwrite(f.bytes, 1, (size_t)f.n_bytes, out.fp) != (size_t)f.n_bytes) {
    out.err = errno ? errno : EIO;
    ok = false;
  }
  if (ok) ok = out.commit(target);
  if (!ok) w.message("Cannot restore %s: %s", f.path, strerror(out.err));
  free(real);
  return ok;
}

// Undo of a save: the file as it was before, or no file when the save created it.
void restore_saved_file(BufferView& w, const unsigned char* payload, int len) {
  SavedFile f;
  if (!parse_saved_file(payload, len, f)) return;
  if (!f.existed) {
    w.message("Deleting: %s", base_name(f.path));
    if (unlink(f.path) != 0 && errno != ENOENT)
      w.message("Cannot delete %s: %s", f.path, strerror(errno));
    set_mtime(w, f.path, f.mtime);
    return;
  }
  w.message("Retrieving: %s", base_name(f.path));
  if (put_back_file(w, f)) set_file_times(f);
  set_mtime(w, f.path, f.mtime);
}

// Redo of a save: the buffer is saved there again (a ciphered buffer without a key is refused
// before the target is opened) and the file takes the times of the payload.
bool redo_saved_file(BufferView& w, const unsigned char* payload, int len) {
  SavedFile f;
  if (!parse_saved_file(payload, len, f)) return false;
  w.message("Buffer saved in: %s", base_name(f.path));
  if (!w.save_file(f.path)) return false;
  set_file_times(f);
  set_mtime(w, f.path, f.mtime);
  return true;
}

// --- Saved File marks ---------------------------------------------------------------------
// A save over the file whose text the log already holds: the Saved File payload without the
// bytes, then [0,8) the log offset up to which the records give that text, [8,16) the old
// file's size (of its text before compression for a gzip file), [16,24) its modification
// time's nanoseconds, [24,32) device, [32,40) inode, [40,48) the encoding it was written in
// (file_encoding, with kEncodingGzip for a gzip file).

const int kMarkTail = 48;

struct SavedMark {
  SavedFile file;
  int64_t text_at = 0;
  int64_t size = 0;
  int encoding = 0;
};

bool parse_saved_mark(const unsigned char* p, int len, SavedMark& m) {
  if (!p || len < kMarkTail || !parse_saved_file(p, len - kMarkTail, m.file) ||
      !m.file.existed || m.file.n_bytes != 0)
    return false;
  const unsigned char* t = p + len - kMarkTail;
  m.text_at = (int64_t)get64(t);
  m.size = (int64_t)get64(t + 8);
  m.encoding = (int)get64(t + 40);
  return m.text_at >= 0 && m.size >= 0;
}

// Undo of a save marked so: the file gets back the text the records give at the mark's offset.
void restore_saved_mark(BufferView& w, const unsigned char* payload, int len) {
  SavedMark m;
  if (!parse_saved_mark(payload, len, m)) return;
  w.message("Retrieving: %s", base_name(m.file.path));
  RecoveredLog old;
  std::string attrs;
  if (fflush(w.undo_fp) != 0 || !replay_undo_records(fileno(w.undo_fp), m.text_at, old, &attrs))
    w.message("Cannot restore %s: its old text is not in the undo log", m.file.path);
  else if (w.put_back_text(m.file.path, old.text, attrs, m.encoding, m.size))
    set_file_times(m.file);
  set_mtime(w, m.file.path, m.file.mtime);
  w.buffer->logged_file_pos = -1;
}

}  // namespace

void BufferView::note_logged_file(const struct stat* st, int64_t text_len) {
  TextBuffer& b = *buffer;
  // A ciphered file's text is never in a log file.
  const bool gzip = file_flags & kFileGzip;
  const bool known = !(file_flags & kFileCiphered) && (!gzip || text_len >= 0);
  b.logged_file_pos = st && known && b.log_replays && undo_fp ? redo_limit : -1;
  if (b.logged_file_pos < 0) return;
  b.logged_file_stamp.size = (int64_t)st->st_size;
  b.logged_file_stamp.mtime_nsec = (int64_t)st->st_mtim.tv_nsec;
  b.logged_file_stamp.dev = (uint64_t)st->st_dev;
  b.logged_file_stamp.ino = (uint64_t)st->st_ino;
  b.logged_file_mtime = (int64_t)st->st_mtime;
  b.logged_file_encoding = file_encoding() | (gzip ? kEncodingGzip : 0);
  b.logged_file_text = gzip ? text_len : (int64_t)st->st_size;
}

BufferView::OldFile::~OldFile() {
  if (fd >= 0) close(fd);
  free(head);
}

bool BufferView::open_old_file(const char* path, OldFile& old) {
  if (!path || !*path) return false;
  // One descriptor for the times and the bytes: they belong to the same file.
  struct stat st;
  const char* why = nullptr;
  int fd = open_regular(path, &why, &st);
  if (fd < 0 && (errno == ENODEV || errno == EISDIR)) {
    message("%s: %s", path, kNotRegularFile);   // a directory has no bytes to keep either
    return false;
  }
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
    message("Cannot read %s: %s", path, why);
    return false;
  }
  bool exists = fd >= 0;
  int64_t n = (int64_t)strlen(path);
  int64_t size = exists ? (int64_t)st.st_size : 0;
  int64_t head_len = kPayloadHead + n + 1;
  if (head_len + size > 0x7fffffff - kRecordOverhead) {
    message("%s: too large to keep for undo", path);
    if (exists) close(fd);
    return false;
  }
  unsigned char* p = (unsigned char*)malloc((size_t)head_len);
  if (!p) {
    message("Not enough memory to keep %s for undo", path);
    if (exists) close(fd);
    return false;
  }
  int64_t now = (int64_t)time(nullptr);
  put32(p, exists ? (uint32_t)(n + 1) : ~(uint32_t)n);
  put64(p + 4, (uint64_t)(exists ? (int64_t)st.st_atime : now));
  put64(p + 12, (uint64_t)(exists ? (int64_t)st.st_mtime : now));
  memcpy(p + kPayloadHead, path, (size_t)n + 1);
  if (old.fd >= 0) close(old.fd);
  free(old.head);
  old.head = p;
  old.head_len = (int)head_len;
  old.fd = fd;
  old.size = size;
  return true;
}

namespace {

// Reads exactly n bytes at offset `at` of fd: the file must still hold what stat said.
bool pread_exact(int fd, unsigned char* p, int64_t n, int64_t at) {
  while (n > 0) {
    ssize_t k = pread(fd, p, (size_t)(n < (1 << 30) ? n : (1 << 30)), (off_t)at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;   // shorter than it was
      return false;
    }
    p += k;
    at += k;
    n -= k;
  }
  return true;
}

}  // namespace

unsigned char* BufferView::preserve_file(const char* path, int& len) {
  len = 0;
  OldFile old;
  if (!open_old_file(path, old)) return nullptr;
  int64_t total = old.head_len + old.size;
  unsigned char* p = new (std::nothrow) unsigned char[(size_t)total];
  if (!p) {
    message("Not enough memory to keep %s for undo", path);
    return nullptr;
  }
  memcpy(p, old.head, (size_t)old.head_len);
  // The whole file, no more and no less than stat said: anything else is not its old content.
  char probe;
  errno = 0;
  if (old.fd >= 0 && (!pread_exact(old.fd, p + old.head_len, old.size, 0) ||
                      pread(old.fd, &probe, 1, (off_t)old.size) != 0)) {
    message("Cannot read %s: %s", path, strerror(errno ? errno : EIO));
    delete[] p;
    return nullptr;
  }
  len = (int)total;
  return p;
}

void BufferView::open_undo_log() {
  if (!undo_dir[0]) {
    const char* home = home_dir ? home_dir : getenv("HOME");
    if (!home || !*home) home = ".";
    char dir[sizeof undo_dir];
    std::string why;
    // A home directory too long for the name, or an undo directory that is not safely ours,
    // leaves the logs anonymous.
    if (undo_dir_path(home, _debug_mode, dir, sizeof dir) && prepare_undo_dir(dir, why)) {
      strcpy(undo_dir, dir);
      for (int i = 0; i < kLastFilenames; i++) {
        free(last_filename[i]);
        last_filename[i] = nullptr;
      }
    }
  }
  buffer_id = nuv_current_id++;
  undo_fp = nullptr;
  // A fresh name: the log of a server that did not quit may hold the only copy of its text.
  int fd = undo_dir[0] ? create_undo_log(undo_dir, buffer_id) : -1;
  if (fd >= 0) {
    nuv_current_id = buffer_id + 1;
    undo_fp = fdopen(fd, "w+");
    if (!undo_fp) close(fd);
  }
  if (!undo_fp) undo_fp = tmpfile();
  redo_limit = 0;
}

void BufferView::keep_undo_log_in_memory() {
  if (!undo_fp || fflush(undo_fp) != 0) return;
  int old = fileno(undo_fp);
  if (fcntl(old, F_GET_SEALS) >= 0) return;   // a memory file already
  int fd = memfd_create("nuvk-undo", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    message("The undo log stays on disk: %s", strerror(errno));
    return;
  }
  off_t at = ftello(undo_fp);
  char block[65536];
  off_t pos = 0;
  bool ok = true;
  for (;;) {
    ssize_t r = pread(old, block, sizeof block, pos);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (write(fd, block, (size_t)r) != r) {
      ok = false;
      break;
    }
    pos += r;
  }
  explicit_bzero(block, sizeof block);
  FILE* mem = ok ? fdopen(fd, "w+") : nullptr;
  if (!mem) {
    close(fd);
    message("The undo log stays on disk: %s", strerror(errno ? errno : EIO));
    return;
  }
  fseeko(mem, at, SEEK_SET);
  // The file's name goes with its text.
  char path[sizeof undo_dir + 32];
  if (undo_dir[0] && snprintf(path, sizeof path, "%s%cU-%u", undo_dir, '/', buffer_id) <
                         (int)sizeof path) {
    struct stat by_name, by_fd;
    if (stat(path, &by_name) == 0 && fstat(old, &by_fd) == 0 && by_name.st_ino == by_fd.st_ino &&
        by_name.st_dev == by_fd.st_dev)
      unlink(path);
  }
  if (ftruncate(old, 0) != 0) {}   // what it held is no longer readable through it
  fclose(undo_fp);
  undo_fp = mem;
}

void BufferView::close_undo_log() {
  if (!file_name) {
    char name[32];
    snprintf(name, sizeof name, "Untitled-%d", (int)buffer_id);
    file_name = strdup(name);
    file_name_len = file_name ? (int)strlen(file_name) : 0;
  }
  if (buffer_id < (uint32_t)kLastFilenames && file_name) {
    free(last_filename[buffer_id]);
    last_filename[buffer_id] = strdup(file_name);
  }
  if (!no_command_blocks) undo_write_block(kUndoCommand, (int)(point - buf_start), nullptr, 0, nullptr);
  // The records give the text back, unless the log began over a text it does not hold.
  if (!buffer->log_replays)
    undo_write_block(kUndoDelete, 0, buf_start, (int)(buf_end - buf_start), attr_start);
  undo_write_block(buffer->log_replays ? kUndoClosed : kUndoFilename, (int)(point - buf_start),
                   (const unsigned char*)file_name, file_name ? file_name_len : 0, nullptr);
  _goodbye_ = this;
  if (!undo_fp) return;
  if (fflush(undo_fp) == 0 && file_size(undo_fp) > redo_limit)
    if (ftruncate(fileno(undo_fp), (off_t)redo_limit) != 0)
      message("Cannot cut the undo log: %s", strerror(errno));
  if (fclose(undo_fp) != 0) message("Cannot close the undo log: %s", strerror(errno));
  undo_fp = nullptr;
}

namespace {

enum RecordResult { kRecordWritten, kRecordNotWritten, kRecordSourceFailed };

// The data of a long record copied a piece at a time, with a call after each but the last;
// a false answer ends the data there.
struct PieceCopy {
  int64_t piece;
  bool (*between)(void* ctx, int64_t done);
  void* ctx;
  int64_t written = 0;
};

// Copies n bytes from the start of src to the stream: in the kernel where it can, else through
// a buffer. A failure of the source (errno kept) is told from a failure of the log. With
// `pieces`, its call comes between pieces of the kernel's copy (its answer is not asked: the
// record is whole or not written).
RecordResult copy_file_bytes(FILE* fp, int src, int64_t n, PieceCopy* pieces = nullptr) {
  if (n <= 0) return kRecordWritten;
  if (fflush(fp) != 0) return kRecordNotWritten;
  int64_t out = ftello(fp);
  if (out < 0) return kRecordNotWritten;
  int64_t in = 0;
  while (in < n) {
    off_t from = (off_t)in, to = (off_t)out;
    const int64_t most = pieces && pieces->piece > 0 ? pieces->piece : (1 << 30);
    size_t piece = (size_t)(n - in < most ? n - in : most);
    ssize_t k = copy_file_range(src, &from, fileno(fp), &to, piece, 0);
    if (k <= 0) break;   // not supported here, or a failure that the plain copy will name
    in += k;
    out += k;
    if (pieces && in < n) pieces->between(pieces->ctx, in);
  }
  if (fseeko(fp, (off_t)out, SEEK_SET) != 0) return kRecordNotWritten;
  if (in == n) return kRecordWritten;
  const int64_t kPiece = 1 << 20;
  unsigned char* buf = (unsigned char*)malloc((size_t)kPiece);
  if (!buf) return kRecordNotWritten;
  RecordResult r = kRecordWritten;
  while (in < n) {
    int64_t piece = n - in < kPiece ? n - in : kPiece;
    if (!pread_exact(src, buf, piece, in)) {
      r = kRecordSourceFailed;
      break;
    }
    if (fwrite(buf, 1, (size_t)piece, fp) != (size_t)piece) {
      r = kRecordNotWritten;
      break;
    }
    in += piece;
    if (pieces && pieces->piece > 0 && in < n && in / pieces->piece != (in - piece) / pieces->piece)
      pieces->between(pieces->ctx, in);
  }
  free(buf);
  return r;
}

bool write_in_pieces(FILE* fp, const unsigned char* data, int len, PieceCopy& copy) {
  while (copy.written < len) {
    int64_t n = len - copy.written < copy.piece ? len - copy.written : copy.piece;
    if (fwrite(data + copy.written, 1, (size_t)n, fp) != (size_t)n) return false;
    copy.written += n;
    if (copy.written < len && !copy.between(copy.ctx, copy.written)) break;
  }
  return true;
}

// A record whose data ended early says so in its header.
bool shorten_record(FILE* fp, int64_t start, int64_t total) {
  unsigned char n[4];
  put32(n, (uint32_t)total);
  int64_t end = ftello(fp);
  return end >= 0 && fflush(fp) == 0 && fseeko(fp, (off_t)(start + 29), SEEK_SET) == 0 &&
         fwrite(n, 1, 4, fp) == 4 && fseeko(fp, (off_t)end, SEEK_SET) == 0;
}

// One record at the undo position: the header, len bytes of data followed by src_len bytes of
// the file src (when src >= 0), as many attribute bytes when some are kept, the back link.
RecordResult write_record(BufferView& w, int kind, int offset, const unsigned char* data, int len,
                          const unsigned char* attrs, int src, int64_t src_len,
                          PieceCopy* copy = nullptr) {
  int64_t total = len + (src >= 0 ? src_len : 0);
  const bool keep = src < 0 && keeps_attrs(attrs, len);
  // A record without data keeps the older form: nothing tells the two apart there.
  if (!keep && total > 0) kind |= (int)kNoAttrs;
  uint32_t block = (*w.block_no & ~1u) + w.pane_bit + 2;
  *w.block_no = block;
  unsigned char head[kHeaderSize];
  put32(head, (uint32_t)kind);
  head[4] = w.modified ? 1 : 0;
  put32(head + 5, (uint32_t)w.cur_line);
  put32(head + 9, (uint32_t)w.cur_col);
  put32(head + 13, block);
  put32(head + 17, (uint32_t)offset);
  put64(head + 21, mode_ref(w.mode));
  put32(head + 29, (uint32_t)total);

  FILE* fp = w.undo_fp;
  int64_t start = ftello(fp);
  // The records up to the file's text are being written over.
  if (start >= 0 && start < w.buffer->logged_file_pos) w.buffer->logged_file_pos = -1;
  unsigned char link[8];
  put64(link, (uint64_t)start);
  RecordResult r = kRecordNotWritten;
  if (start >= 0 && fwrite(head, 1, sizeof head, fp) == sizeof head) {
    if (src < 0 && copy && !attrs) {
      r = write_in_pieces(fp, data, len, *copy) ? kRecordWritten : kRecordNotWritten;
      if (r == kRecordWritten && copy->written < len) {
        total = copy->written;
        if (!shorten_record(fp, start, total)) r = kRecordNotWritten;
      }
    } else if (src < 0) {
      r = write_data(fp, data, len, attrs, keep) ? kRecordWritten : kRecordNotWritten;
    } else {
      r = fwrite(data, 1, (size_t)len, fp) == (size_t)len ? copy_file_bytes(fp, src, src_len, copy)
                                                           : kRecordNotWritten;
    }
  }
  if (r == kRecordWritten && (fwrite(link, 1, 8, fp) != 8 || fflush(fp) != 0))
    r = kRecordNotWritten;
  if (r == kRecordWritten) {
    w.redo_limit = start + kRecordOverhead + (keep ? 2 : 1) * total;
    // The redo future cut off leaves the file too: the log of a server that did not quit ends
    // with the last record it wrote, and replays to the text it had.
    if (file_size(fp) > w.redo_limit && ftruncate(fileno(fp), (off_t)w.redo_limit) != 0) {
      // read no further than redo_limit all the same
    }
  } else if (r == kRecordSourceFailed) {
    // Only this record is lost: the log ends where it would have begun.
    int err = errno;
    drop_buffered_output(fp);
    fseeko(fp, (off_t)start, SEEK_SET);
    w.redo_limit = start;
    errno = err;
  }
  return r;
}

// Why a write to the log failed, in words the user can act on: what ran out, and where.
std::string failed_write_reason(const BufferView& w, int err) {
  struct stat log, dir;
  const int fd = fileno(w.undo_fp);
  const bool have_log = fd >= 0 && fstat(fd, &log) == 0;
  std::string place = "the temporary undo log";
  if (have_log && BufferView::undo_dir[0] && stat(BufferView::undo_dir, &dir) == 0 &&
      log.st_dev == dir.st_dev) {
    char* shown = shortname(BufferView::undo_dir);
    place = shown ? shown : BufferView::undo_dir;
    free(shown);
  } else if (have_log && fcntl(fd, F_GET_SEALS) >= 0) {
    return std::string("the undo log in memory: ") + strerror(err ? err : EIO);
  }
  switch (err) {
    case ENOSPC: return "the disk holding " + place + " is full";
    case EDQUOT: return "the disk quota for " + place + " is used up";
    case EFBIG: return "the undo log reached the file-size limit";
    default: return "writing to " + place + " failed: " + strerror(err ? err : EIO);
  }
}

// Disk full or the like: the history is given up rather than left half written.
void reset_log(BufferView& w) {
  const int err = errno;   // the failed write's
  drop_buffered_output(w.undo_fp);
  fseeko(w.undo_fp, 0, SEEK_SET);
  if (ftruncate(fileno(w.undo_fp), 0) != 0) {
    // the records are beyond redo_limit all the same: never read again
  }
  w.redo_limit = 0;
  // What follows replays from the text as it is now, not from an empty one.
  w.buffer->logged_file_pos = -1;
  if (w.buf_end != w.buf_start) w.buffer->log_replays = false;
  // On the status line, not in a box to be closed: a box would hold the load or save it comes
  // from, every client waiting behind it, and the keys typed meanwhile. Said even while a
  // request's loads are quiet: the history is gone whether or not the load succeeds.
  const std::string why = failed_write_reason(w, err);
  const int quiet = BufferView::quiet_messages;
  BufferView::quiet_messages = 0;
  w.message("Undo buffer overflow. The undo system has been reset: %s.", why.c_str());
  BufferView::quiet_messages = quiet;
}

}  // namespace

void BufferView::undo_write_block(int kind, int offset, const unsigned char* data, int len,
                                 const unsigned char* attrs) {
  if (monoline || undo_suspended || !undo_fp || len < 0 || (len > 0 && !data)) return;
  if (write_record(*this, kind, offset, data, len, attrs, -1, 0) != kRecordWritten)
    reset_log(*this);
}

int64_t BufferView::undo_write_insert(int offset, const unsigned char* data, int len,
                                      int64_t piece, bool (*between)(void* ctx, int64_t done),
                                      void* ctx) {
  if (monoline || undo_suspended || !undo_fp || len < 0 || (len > 0 && !data)) return len;
  PieceCopy copy{piece > 0 ? piece : len, between, ctx};
  if (write_record(*this, kUndoInsert, offset, data, len, nullptr, -1, 0, &copy) != kRecordWritten) {
    reset_log(*this);
    return len;
  }
  return copy.written;
}

void BufferView::undo_cut(int64_t pos) {
  if (monoline || !undo_fp || pos < 0) return;
  drop_buffered_output(undo_fp);
  if (fseeko(undo_fp, (off_t)pos, SEEK_SET) != 0) return;
  if (pos < redo_limit) redo_limit = pos;
  if (ftruncate(fileno(undo_fp), (off_t)pos) != 0) {
    // the records are beyond redo_limit all the same: never read again
  }
}

bool BufferView::log_saved_file(int offset, OldFile& old, void (*pause)(void* ctx, double part),
                                void* ctx, int64_t piece) {
  if (monoline || undo_suspended || !undo_fp || !old.head) return false;
  // The file the log already holds (same file, size and time as at its load or last save)
  // gets a mark; any other is copied in once.
  const TextBuffer& b = *buffer;
  struct stat st;
  if (old.fd >= 0 && b.logged_file_pos >= 0 && b.log_replays && fstat(old.fd, &st) == 0 &&
      (uint64_t)st.st_dev == b.logged_file_stamp.dev &&
      (uint64_t)st.st_ino == b.logged_file_stamp.ino &&
      (int64_t)st.st_size == b.logged_file_stamp.size &&
      (int64_t)st.st_mtime == b.logged_file_mtime &&
      (int64_t)st.st_mtim.tv_nsec == b.logged_file_stamp.mtime_nsec) {
    int n = old.head_len + kMarkTail;
    unsigned char* p = (unsigned char*)malloc((size_t)n);
    if (p) {
      memcpy(p, old.head, (size_t)old.head_len);
      unsigned char* t = p + old.head_len;
      put64(t, (uint64_t)b.logged_file_pos);
      put64(t + 8, (uint64_t)b.logged_file_text);
      put64(t + 16, (uint64_t)st.st_mtim.tv_nsec);
      put64(t + 24, (uint64_t)st.st_dev);
      put64(t + 32, (uint64_t)st.st_ino);
      put64(t + 40, (uint64_t)b.logged_file_encoding);
      RecordResult r = write_record(*this, kUndoSavedMark, offset, p, n, nullptr, -1, 0);
      free(p);
      if (r != kRecordWritten) reset_log(*this);
      return r == kRecordWritten;
    }
  }
  struct Pause {
    void (*pause)(void*, double);
    void* ctx;
    int64_t size;
  } p{pause, ctx, old.size};
  PieceCopy pieces{piece, [](void* c, int64_t done) {
                     Pause* q = static_cast<Pause*>(c);
                     q->pause(q->ctx, (double)done / (double)q->size);
                     return true;
                   },
                   &p};
  RecordResult r = write_record(*this, kUndoSavedFile, offset, old.head, old.head_len, nullptr,
                                old.fd, old.size, pause ? &pieces : nullptr);
  if (r == kRecordSourceFailed)
    message("Cannot read %s: %s", (const char*)old.head + kPayloadHead,
            strerror(errno ? errno : EIO));
  else if (r != kRecordWritten)
    reset_log(*this);
  return r == kRecordWritten;
}

// The cursor goes to a logged offset, kept within the text.
static void undo_goto(BufferView& w, int64_t off) {
  int64_t length = w.buf_end - w.buf_start;
  if (off < 0) off = 0;
  if (off > length) off = length;
  w.point = w.buf_start + off;
  w.attr_point = w.attr_start + off;
}

// Takes the name logged in a Filename record (L = 0: no name) in both views.
static bool take_logged_name(BufferView& w, const unsigned char* data, int len) {
  char* name = nullptr;
  char* shown = nullptr;
  if (len > 0) {
    name = (char*)malloc((size_t)len + 1);
    if (name) {
      memcpy(name, data, (size_t)len);
      name[len] = 0;
      shown = shortname(name);
    }
    if (!name || !shown) {
      free(name);
      w.message("Not enough memory for a file name");
      return false;
    }
  }
  free(w.file_name);
  free(w.short_name);
  w.file_name = name;
  w.file_name_len = len;
  w.short_name = shown;
  for (BufferView* v : w.buffer->views) v->name_changed(shown ? shown : "");
  return true;
}

// Whether a record can be applied to the buffer as it is: the stretch an Insert or Delete
// names must lie within the text, a name must hold no zero byte, a payload must parse. Other
// offsets only place the cursor and are clamped to the text.
static bool record_fits(BufferView& w, const Record& r, bool undo) {
  int64_t length = w.buf_end - w.buf_start;
  switch (r.kind) {
    case BufferView::kUndoInsert:   // undo deletes what was inserted
      return r.offset >= 0 && r.offset <= length && (!undo || r.offset + (int64_t)r.len <= length);
    case BufferView::kUndoDelete:   // redo deletes it again
      return r.offset >= 0 && r.offset <= length && (undo || r.offset + (int64_t)r.len <= length);
    case BufferView::kUndoFilename:
      return !memchr(r.data, 0, (size_t)r.len);
    case BufferView::kUndoClosed:   // undo gives the text back to an empty buffer
      return !memchr(r.data, 0, (size_t)r.len) && (!undo || length == 0);
    case BufferView::kUndoSavedFile: {
      SavedFile f;
      return parse_saved_file(r.data, r.len, f);
    }
    case BufferView::kUndoSavedMark: {
      SavedMark m;
      return parse_saved_mark(r.data, r.len, m) && m.text_at <= r.start;
    }
    default:
      return true;
  }
}

// The status of a walk stopped by a record that cannot be used.
static void report_damage(BufferView& w, ReadResult res, int64_t at, const char* walk) {
  if (res == kReadNoMemory)
    w.message("Not enough memory to read the undo log: %s stopped", walk);
  else
    w.message("The undo log is damaged at %lld: %s stopped", (long long)at, walk);
}

// The valid log ends at redo_limit, or earlier when the file itself is shorter.
static int64_t log_limit(BufferView& w) {
  int64_t size = file_size(w.undo_fp);
  return size < w.redo_limit ? size : w.redo_limit;
}

// Reads the record that ends (undo) or starts (redo) at `pos`, checks it against the log and
// the buffer, and takes the cursor line, goal column and mode it logged.
static ReadResult take_record(BufferView& w, bool undo, int64_t pos, int64_t limit, Record& r) {
  ReadResult res = undo ? read_record_before(w.undo_fp, pos, limit, r, false)
                        : read_record_at(w.undo_fp, pos, limit, r, false);
  // What an undo of an Insert or a redo of a Delete takes out needs only its length: the
  // text, as large as the whole file after an insert-file, stays on disk.
  const bool length_only = r.kind == (undo ? BufferView::kUndoInsert : BufferView::kUndoDelete);
  if (res == kReadOk) res = length_only ? read_link(w.undo_fp, r) : read_body(w.undo_fp, r);
  if (res == kReadOk && !record_fits(w, r, undo)) res = kReadDamaged;
  if (res != kReadOk) return res;
  w.cur_line = r.cur_line;
  w.cur_col = r.cur_col;
  if (r.mode) w.mode = known_modes[r.mode - 1];
  return kReadOk;
}

static bool applies(uint32_t kind) {
  return kind <= BufferView::kUndoMovecur || kind == BufferView::kUndoFilename ||
         kind == BufferView::kUndoSavedFile || kind == BufferView::kUndoSavedMark ||
         kind == BufferView::kUndoClosed;
}

// Undo of a close: the text the records before it give, into the empty buffer, and the name.
static bool reopen_closed(BufferView& w, const Record& r) {
  RecoveredLog before;
  std::string attrs;
  if (fflush(w.undo_fp) != 0 || !replay_undo_records(fileno(w.undo_fp), r.start, before, &attrs)) {
    w.message("The undo log does not give the text back: %s", before.error.c_str());
    return false;
  }
  bool any = false;
  for (char a : attrs) any = any || a;
  undo_goto(w, 0);
  if (!w.insert_string((const unsigned char*)before.text.data(), (int)before.text.size(),
                       any ? (const unsigned char*)attrs.data() : nullptr))
    return false;
  return take_logged_name(w, r.data, r.len);
}

bool BufferView::undo_block(bool& file_event) {
  // The records replay anywhere in the text through the plain primitives, by offsets into a
  // text in one piece (an undo is a command, so the gap moves once, not per key).
  buffer->make_whole();
  file_event = false;
  if (monoline || !undo_fp) return false;
  int64_t pos = ftello(undo_fp);
  if (pos < 8) return false;
  undoing = true;
  int64_t limit = log_limit(*this);
  FileEventCounter events;
  bool applied = false;
  bool ok = true;
  ReadResult res = kReadOk;
  for (;;) {
    Record r;
    res = take_record(*this, true, pos, limit, r);
    if (res != kReadOk) {
      ok = false;
      break;
    }
    bool done = false;
    switch (r.kind) {
      case kUndoInsert:
        undo_goto(*this, r.offset);
        ok = delete_char(r.len);
        break;
      case kUndoDelete:
        undo_goto(*this, r.offset);
        ok = insert_string(r.data, r.len, r.attrs);
        break;
      case kUndoMovecur:
        break;
      case kUndoCommand:
        if (applied) {
          undoing = false;
          modify_buffer(r.modified);
          undo_goto(*this, r.offset);
          done = true;
        }
        break;
      case kUndoFilename:
        ok = take_logged_name(*this, r.data, r.len);
        break;
      case kUndoSavedFile:
        restore_saved_file(*this, r.data, r.len);
        buffer->logged_file_pos = -1;
        break;
      case kUndoSavedMark:
        restore_saved_mark(*this, r.data, r.len);
        break;
      case kUndoClosed:
        ok = reopen_closed(*this, r);
        break;
      default:
        break;
    }
    if (!ok) break;   // the primitive said why; this record stays undone-to
    if (applies(r.kind)) {
      applied = true;
      events.applied((int)r.kind);
    }
    pos = r.start;
    if (done || pos < 8) break;
  }
  if (!ok && res != kReadOk) report_damage(*this, res, pos, "undo");
  else if (!ok) message("Undo stopped");
  // Half a block undone leaves a text that no file holds.
  if (!ok && applied) modify_buffer(true);
  undoing = false;
  fseeko(undo_fp, (off_t)pos, SEEK_SET);
  set_cur_line();
  file_event = events.file_event();
  return ok && applied;
}

bool BufferView::redo_block(bool& file_event) {
  // The records replay anywhere in the text through the plain primitives, by offsets into a
  // text in one piece (an undo is a command, so the gap moves once, not per key).
  buffer->make_whole();
  file_event = false;
  if (monoline || !undo_fp) return false;
  int64_t pos = ftello(undo_fp);
  if (pos < 0 || pos >= redo_limit) {
    if (modified) words_changed = spell_changed = true;
    return false;
  }
  undoing = true;
  int64_t limit = log_limit(*this);
  FileEventCounter events;
  bool applied = false;
  bool result_modified = modified;
  int64_t cursor = -1;   // where the cursor ends; -1: where the replay left it
  bool ok = true;
  ReadResult res = kReadOk;
  while (pos < redo_limit) {
    Record r;
    res = take_record(*this, false, pos, limit, r);
    if (res != kReadOk) {
      ok = false;
      break;
    }
    bool stop = false;
    switch (r.kind) {
      case kUndoInsert:
        undo_goto(*this, r.offset);
        ok = insert_string(r.data, r.len, r.attrs);
        result_modified = true;
        cursor = r.offset;
        break;
      case kUndoDelete:
        undo_goto(*this, r.offset);
        ok = delete_char(r.len);
        result_modified = true;
        cursor = r.offset;
        break;
      case kUndoMovecur:
        undo_goto(*this, r.offset);
        break;
      case kUndoCommand:
        cursor = r.offset;
        stop = r.start != 0 && applied;
        break;
      case kUndoFilename:
        ok = take_logged_name(*this, r.data, r.len);
        if (ok) undo_goto(*this, r.offset);
        break;
      case kUndoSavedFile:
        if (redo_saved_file(*this, r.data, r.len)) result_modified = false;
        break;
      case kUndoSavedMark:
        if (redo_saved_file(*this, r.data, r.len - kMarkTail)) result_modified = false;
        break;
      case kUndoClosed:
        undo_goto(*this, 0);
        if (buf_end > buf_start) ok = delete_char((int)(buf_end - buf_start));
        if (ok) ok = take_logged_name(*this, r.data, r.len);
        break;
      default:
        break;
    }
    if (!ok) break;
    if (applies(r.kind)) {
      applied = true;
      events.applied((int)r.kind);
    }
    pos = r.end();
    if (stop) break;
  }
  if (!ok && res != kReadOk) report_damage(*this, res, pos, "redo");
  else if (!ok) message("Redo stopped");
  undoing = false;
  fseeko(undo_fp, (off_t)pos, SEEK_SET);
  modify_buffer(result_modified);
  if (cursor >= 0) undo_goto(*this, cursor);
  set_cur_line();
  file_event = events.file_event();
  return ok && applied;
}

uint32_t BufferView::get_undo_block_num(bool previous) {
  if (monoline || !undo_fp) return 0;
  int64_t pos = ftello(undo_fp);
  if (pos < 0) return 0;
  int64_t limit = log_limit(*this);
  Record r;
  uint32_t block = 0;
  if (previous) {
    if (pos >= 8 && read_record_before(undo_fp, pos, limit, r, false) == kReadOk) block = r.block;
  } else {
    if (pos < redo_limit && read_record_at(undo_fp, pos, limit, r, false) == kReadOk) block = r.block;
  }
  fseeko(undo_fp, (off_t)pos, SEEK_SET);
  return block;
}

void BufferView::undo_history() {
  static const char* const kinds[] = {"Insert", "Delete", "Movecur", "Command", "Filename",
                                      "Saved File", "Saved Mark", "Closed"};
  if (monoline || !undo_fp) return;
  int64_t here = ftello(undo_fp);
  int64_t limit = log_limit(*this);
  int64_t pos = limit;
  while (pos >= 8) {
    Record r;
    if (read_record_before(undo_fp, pos, limit, r, false) != kReadOk) {
      message("The undo log is damaged at %lld", (long long)pos);
      break;
    }
    if (r.len > 0)
      printf("%u: %s %d chars\n", r.block / 2, r.kind < 8 ? kinds[r.kind] : "Unknown", r.len);
    pos = r.start;
  }
  printf("\n");
  fflush(stdout);
  if (here >= 0) fseeko(undo_fp, (off_t)here, SEEK_SET);
}
