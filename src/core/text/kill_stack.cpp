#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/cipher/crypt_key.h"
#include "core/text/buffer_view.h"
#include "core/text/kill_stack.h"
#include "core/text/line_ends.h"

// The kill stack is one anonymous file shared by every widget of the process. A record is
// [L: 4 bytes][text: L bytes][offset of its own first byte: 8 bytes], native byte order; the
// record below a record ends where that one starts, so the stack is walked down through the
// back links. A new record is written at the top (cur_killed_blk) and the file is cut after
// it: what was dropped is overwritten, never found again below the new top.
//
// The file is read and written with pread/pwrite at explicit offsets: no stdio buffer can hold
// half a record that a later call would flush at the wrong place.
//
// Text killed in a ciphered buffer (or in hidden input) never reaches the file: its record
// there holds no text, only kInMemory in its length, and the text waits in memory under the
// record's offset. It yanks like any other.

FILE* BufferView::kstack_fp = nullptr;
int64_t BufferView::cur_killed_blk = 0;
uint64_t BufferView::kill_serial = 0;
KillOptions kill_options;

namespace {

const int64_t kRecordOverhead = 4 + 8;
const uint32_t kInMemory = 0x80000000u;

std::map<int64_t, std::vector<unsigned char>>& secret_kills() {
  static std::map<int64_t, std::vector<unsigned char>> kills;
  return kills;
}

// The records killed in a buffer that keeps its CR bytes: their line ends are the bytes the
// file had, and they come back as they went, wherever they are yanked.
std::set<int64_t>& literal_kills() {
  static std::set<int64_t> kills;
  return kills;
}

// The texts of the records from `offset` up go, wiped.
void drop_secret_kills(int64_t offset) {
  auto& kills = secret_kills();
  for (auto it = kills.lower_bound(offset); it != kills.end(); it = kills.erase(it))
    crypt_key::wipe_bytes(it->second.data(), it->second.size());
  auto& literal = literal_kills();
  literal.erase(literal.lower_bound(offset), literal.end());
}

// A text yanked into a CR-LF line of a file that keeps CR bytes ends its new lines as that
// line does, unless it holds line ends of that file's own.
bool ends_as_the_line(bool crlf, int64_t start, const unsigned char* text, int len) {
  return crlf && !literal_kills().count(start) && memchr(text, '\n', (size_t)len);
}

bool write_all(int fd, const unsigned char* p, int64_t n, int64_t off) {
  while (n > 0) {
    ssize_t k = pwrite(fd, p, (size_t)n, (off_t)off);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = ENOSPC;
      return false;
    }
    p += k;
    n -= k;
    off += k;
  }
  return true;
}

// false with errno set on a failed read, false with errno 0 on a short one.
bool read_all(int fd, unsigned char* p, int64_t n, int64_t off) {
  while (n > 0) {
    ssize_t k = pread(fd, p, (size_t)n, (off_t)off);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = 0;
      return false;
    }
    p += k;
    n -= k;
    off += k;
  }
  return true;
}

void report_read_failure(BufferView& w) {
  if (errno)
    w.message("Cannot read the kill stack: %s", strerror(errno));
  else
    w.message("The kill stack is damaged");
}

// The kill-stack file, opened on first use when the construction could not make it.
int stack_fd(BufferView& w) {
  if (!BufferView::kstack_fp && !BufferView::open_kill_stack()) {
    w.message("Cannot create the kill stack: %s", strerror(errno));
    return -1;
  }
  return fileno(BufferView::kstack_fp);
}

// The record that ends at `end`: its start and length, checked against its back link.
bool record_below(BufferView& w, int64_t end, int64_t& start, int& len) {
  int fd = stack_fd(w);
  if (fd < 0) return false;
  unsigned char link[8];
  unsigned char head[4];
  int64_t s = -1;
  uint32_t l = 0;
  errno = 0;
  bool ok = end >= kRecordOverhead && read_all(fd, link, 8, end - 8);
  if (ok) {
    memcpy(&s, link, 8);
    ok = s >= 0 && s <= end - kRecordOverhead && read_all(fd, head, 4, s);
  }
  if (ok) {
    memcpy(&l, head, 4);
    ok = (int64_t)(l & ~kInMemory) == end - s - kRecordOverhead;
  }
  if (ok && (l & kInMemory)) {
    auto it = secret_kills().find(s);
    ok = l == kInMemory && it != secret_kills().end();
    if (ok) l = (uint32_t)it->second.size();
  }
  if (!ok) {
    report_read_failure(w);
    return false;
  }
  start = s;
  len = (int)l;
  return true;
}

// The text of the record starting at `start`, in a heap buffer of its own size (records may
// be as large as a buffer: never on the stack). Null, with a message, when it cannot be had.
unsigned char* record_text(BufferView& w, int64_t start, int len) {
  int fd = stack_fd(w);
  if (fd < 0) return nullptr;
  unsigned char* text = (unsigned char*)malloc(len > 0 ? (size_t)len : 1);
  if (!text) {
    w.message("Not enough memory to read a kill record of %d bytes", len);
    return nullptr;
  }
  auto secret = secret_kills().find(start);
  if (secret != secret_kills().end() && (int64_t)secret->second.size() == len) {
    memcpy(text, secret->second.data(), (size_t)len);
    return text;
  }
  errno = 0;
  if (!read_all(fd, text, len, start + 4)) {
    report_read_failure(w);
    free(text);
    return nullptr;
  }
  return text;
}

// Puts internal text on the system selection and clipboard, as UTF-8. There is no clipboard
// without a display (tests, start-up): false then.
bool to_clipboard(BufferView& w, const unsigned char* text, int len) {
  if (len < 0) return false;
  unsigned char* utf8 = (unsigned char*)malloc((size_t)len * 4 + 1);
  if (!utf8) {
    w.message("Not enough memory to copy %d bytes to the clipboard", len);
    return false;
  }
  int64_t n = BufferView::iso2utf8(text, utf8, len);
  bool offered = n <= 0x7fffffff && w.offer_clipboard((const char*)utf8, (int)n);
  free(utf8);
  return offered;
}

// Whatever lies beyond the top (dropped records, or what a failed write left) goes.
void cut_above_top(int fd) {
  drop_secret_kills(BufferView::cur_killed_blk);
  if (ftruncate(fd, (off_t)BufferView::cur_killed_blk) != 0) {
    // nothing beyond the top is ever read: the stack is right all the same
  }
}

// The terminating zero of the delimiter string is a delimiter too.
bool is_delimiter(const char* delims, unsigned char c) { return c == 0 || strchr(delims, c); }

// Kills the k bytes after the cursor: pushed first, deleted only when the push succeeded, so
// that a full disk never loses the text from the stack while the kill reports success.
bool kill_bytes(BufferView& w, int64_t k) {
  if (k <= 0 || w.buf_end - w.point < k) return false;
  if (w.undoing || w.undo_suspended) return w.delete_char((int)k);
  if (!w.write_killed_block(w.point, (int)k, w.soft_wrap ? w.attr_point : nullptr)) return false;
  return w.delete_char((int)k);
}

uint64_t region_hash(const unsigned char* from, const unsigned char* to) {
  return BufferView::line_hash_of(from, to, false) ^ (uint64_t)(to - from);
}

// The text of a view's yank-previous cycle is still where the cycle put it: nothing edited
// the buffer through the primitives since (both views counted) and the bytes are the same.
bool cycle_in_place(BufferView& w) {
  int64_t length = w.buf_end - w.buf_start;
  if (w.yank_cycle.yank_len <= 0 || w.yank_cycle.yank_end < w.yank_cycle.yank_len ||
      w.yank_cycle.yank_end > length)
    return false;
  if (w.edit_count != w.yank_cycle.yank_edits) return false;
  const unsigned char* end = w.buf_start + w.yank_cycle.yank_end;
  return region_hash(end - w.yank_cycle.yank_len, end) == w.yank_cycle.yank_hash;
}

// Logs a view's running cycle as one command: a Command record and the Insert of the text it
// left. Text that something else has edited meanwhile cannot be placed any more: it stays
// unlogged rather than be logged at a wrong offset.
void end_cycle(BufferView& w) {
  if (w.yank_cycle.yank_len <= 0) {
    w.yank_cycle.yank_len = 0;
    return;
  }
  if (cycle_in_place(w)) {
    if (!w.no_command_blocks)
      w.undo_write_block(BufferView::kUndoCommand, (int)(w.point - w.buf_start), nullptr, 0, nullptr);
    int64_t start = w.yank_cycle.yank_end - w.yank_cycle.yank_len;
    w.undo_write_block(BufferView::kUndoInsert, (int)start, w.buf_start + start,
                       w.yank_cycle.yank_len, nullptr);
  }
  w.modify_buffer(true);
  w.yank_cycle.yank_len = 0;
  w.yank_cycle.yank_blk = 0;
}

}  // namespace

bool BufferView::open_kill_stack() {
  if (kstack_fp) return true;
  kstack_fp = tmpfile();
  if (!kstack_fp) return false;
  cur_killed_blk = 0;
  drop_secret_kills(0);
  kill_serial++;
  return true;
}

bool BufferView::write_killed_block(const unsigned char* text, int len, const unsigned char* attrs) {
  if (len < 1) return true;
  if (!text) return false;
  int fd = stack_fd(*this);
  if (fd < 0) return false;

  // Soft breaks are killed as blanks: the text is copied only when it holds one.
  unsigned char* copy = nullptr;
  if (attrs) {
    const unsigned char* end = text + len;
    for (const unsigned char* p = text; (p = (const unsigned char*)memchr(p, '\n', (size_t)(end - p)));
         p++) {
      if (attrs[p - text] != 2) continue;
      if (!copy) {
        copy = (unsigned char*)malloc((size_t)len);
        if (!copy) {
          message("Not enough memory to push %d bytes on the kill stack", len);
          return false;
        }
        memcpy(copy, text, (size_t)len);
      }
      copy[p - text] = ' ';
    }
  }
  const unsigned char* data = copy ? copy : text;

  int64_t start = cur_killed_blk;
  const bool secret = is_secret();
  uint32_t l = secret ? kInMemory : (uint32_t)len;
  const int64_t in_file = secret ? 0 : len;
  unsigned char head[4], link[8];
  memcpy(head, &l, 4);
  memcpy(link, &start, 8);
  drop_secret_kills(start);
  if (secret) {
    try {
      secret_kills()[start].assign(data, data + len);
    } catch (const std::bad_alloc&) {
      drop_secret_kills(start);
      if (copy) crypt_key::wipe_bytes(copy, (size_t)len);
      free(copy);
      message("Not enough memory to push %d bytes on the kill stack", len);
      kill_to_clipboard = false;
      return false;
    }
  }
  bool ok = write_all(fd, head, 4, start) && write_all(fd, data, in_file, start + 4) &&
            write_all(fd, link, 8, start + 4 + in_file);
  int err = errno;
  if (ok) {
    cur_killed_blk = start + kRecordOverhead + in_file;
    own_kill = ++kill_serial;
    if (buffer->cr_line_ends) literal_kills().insert(start);
  }
  cut_above_top(fd);
  if (!ok) {
    free(copy);
    message("Cannot write to the kill stack: %s", strerror(err));
    kill_to_clipboard = false;
    return false;
  }

  if (kill_to_clipboard || kill_options.also_clipboard) to_clipboard(*this, data, len);
  kill_to_clipboard = false;
  free(copy);
  return true;
}

bool BufferView::up_kill_stack(int n) {
  if (n < 1) return true;
  int64_t top = cur_killed_blk;
  for (int i = 0; i < n; i++) {
    if (top == 0) return false;
    int64_t start;
    int len;
    if (!record_below(*this, top, start, len)) return false;
    top = start;
  }
  cur_killed_blk = top;
  kill_serial++;
  cut_above_top(fileno(kstack_fp));
  return true;
}

int BufferView::yank(int n, bool crlf) {
  buffer->make_whole();   // reads the text as one piece
  if (n < 1) return 0;
  end_yank_cycle();
  int64_t end = cur_killed_blk;
  int64_t start = 0;
  int len = 0;
  for (int i = 0; i < n; i++) {
    if (end == 0) return 0;
    if (!record_below(*this, end, start, len)) return 0;
    end = start;
  }
  unsigned char* text = record_text(*this, start, len);
  if (!text) return 0;
  std::string ended;
  if (ends_as_the_line(crlf, start, text, len)) ended = crlf_ended(text, (size_t)len);
  raw_restoring = true;   // killed raw characters come back raw
  bool ok = !(no_newline && memchr(text, '\n', (size_t)len)) &&
            (ended.empty() ? insert_string(text, len)
                           : insert_string((const unsigned char*)ended.data(), (int)ended.size()));
  raw_restoring = false;
  free(text);
  return ok ? len : 0;
}

bool BufferView::yank_previous_(bool crlf) {
  // their unlogged text would lie under this cycle's records
  for (BufferView* v : buffer->views)
    if (v != this) end_cycle(*v);
  int64_t from = cur_killed_blk;
  if (yank_cycle.yank_len > 0) {
    if (cycle_in_place(*this) && point - buf_start == yank_cycle.yank_end) {
      // the walk goes on below the record shown last, unless the stack changed meanwhile
      if (yank_cycle.yank_serial == kill_serial) from = yank_cycle.yank_blk;
    } else {
      // Something else moved the cursor or edited the text: that cycle ended there, with
      // its text left in place, and a new one starts at the cursor.
      end_cycle(*this);
    }
  }

  bool suspended = undo_suspended;
  undo_suspended = true;
  bool ok = true;
  if (yank_cycle.yank_len > 0) {
    move_point_to(point - yank_cycle.yank_len);
    ok = delete_char(yank_cycle.yank_len);
    yank_cycle.yank_len = 0;
    yank_cycle.yank_blk = 0;
  }
  while (ok && from > 0) {
    int64_t start;
    int len;
    unsigned char* text = nullptr;
    ok = record_below(*this, from, start, len) && (text = record_text(*this, start, len));
    if (!ok) break;
    from = start;
    if (no_newline && memchr(text, '\n', (size_t)len)) {
      free(text);
      continue;
    }
    // Ended as yank ends it; the cycle removes what it put, CRs and all.
    std::string ended;
    if (ends_as_the_line(crlf, start, text, len)) {
      ended = crlf_ended(text, (size_t)len);
      len = (int)ended.size();
    }
    raw_restoring = true;
    ok = ended.empty() ? insert_string(text, len)
                       : insert_string((const unsigned char*)ended.data(), len);
    raw_restoring = false;
    free(text);
    if (ok) {
      yank_cycle.yank_blk = start;
      yank_cycle.yank_len = len;
      yank_cycle.yank_end = point - buf_start;
      yank_cycle.yank_hash = region_hash(point - len, point);
      yank_cycle.yank_serial = kill_serial;
      yank_cycle.yank_edits = edit_count;
    }
    break;
  }
  // At the bottom nothing is shown: the next step starts again from the top.
  undo_suspended = suspended;
  return ok;
}

void BufferView::end_yank_cycle() {
  for (BufferView* v : buffer->views) end_cycle(*v);
}

bool BufferView::kill_on_top() const {
  return cur_killed_blk > 0 && own_kill != 0 && own_kill == kill_serial;
}

int BufferView::take_back_kill() {
  buffer->make_whole();   // reads the text as one piece
  if (!kill_on_top()) return -1;
  int len = yank(1);
  if (len <= 0) return -1;
  up_kill_stack(1);
  return len;
}

bool BufferView::top_ks_to_clipb() {
  if (cur_killed_blk == 0) return false;
  int64_t start;
  int len;
  if (!record_below(*this, cur_killed_blk, start, len)) return false;
  unsigned char* text = record_text(*this, start, len);
  if (!text) return false;
  bool ok = to_clipboard(*this, text, len);
  free(text);
  return ok;
}

int BufferView::kill_line(int n) {
  buffer->make_whole();   // reads the text as one piece
  end_yank_cycle();
  if (n >= 1) {
    unsigned char* ls = point;
    while (ls[-1] != '\n') ls--;   // the leading sentinel stops the walk
    move_point_to(ls);
    cur_col = 0;
    h_scroll = 0;
    col_stale = 0;
    if (ls == buf_end) return 0;
    unsigned char* end = ls;
    for (int i = 0; i < n && end < buf_end; i++) {
      unsigned char* nl = (unsigned char*)memchr(end, '\n', (size_t)(buf_end - end));
      end = nl ? nl + 1 : buf_end;
    }
    int len = (int)(end - ls);
    return kill_bytes(*this, len) ? len : 0;
  }
  // The end sentinel is a newline: the line's end is always found.
  unsigned char* eol = (unsigned char*)memchr(point, '\n', (size_t)(buf_end - point) + 1);
  if (n < 0) {
    int64_t len = eol < buf_end ? eol + 1 - point : eol - point;
    return len > 0 && kill_bytes(*this, len) ? (int)len : 0;
  }
  // A CR kept before the newline is part of the line end: killed only with it.
  int end_len = 1;
  if (buffer->cr_line_ends && eol < buf_end && eol > point && eol[-1] == '\r') {
    eol--;
    end_len = 2;
  }
  if (eol == point) {
    if (point == buf_end) return (int)(point - buf_start);
    return kill_bytes(*this, end_len) ? -1 : (int)(point - buf_start);
  }
  int end_off = (int)(eol - buf_start);
  return kill_bytes(*this, eol - point) ? end_off : (int)(point - buf_start);
}

bool BufferView::delete_word(int n) {
  buffer->make_whole();   // reads the text as one piece
  if (n < 1) return false;
  end_yank_cycle();
  const char* delims = word_delimiters();
  unsigned char* p = point;
  int newlines = 0;
  for (int i = 0; i < n; i++) {
    while (p < buf_end && is_delimiter(delims, *p)) newlines += *p++ == '\n';
    while (p < buf_end && !is_delimiter(delims, *p)) p++;
  }
  if (no_newline && newlines) return false;
  return p > point && kill_bytes(*this, p - point);
}

// Starts at the byte before the cursor in every field: the cursor's own byte is the end
// sentinel (a newline) at the end of a one-line entry, which would refuse every rub-out there.
int BufferView::rubout_word(int n) {
  buffer->make_whole();   // reads the text as one piece
  if (n < 1) return 0;
  end_yank_cycle();
  const char* delims = word_delimiters();
  unsigned char* p = point;
  int newlines = 0;
  for (int i = 0; i < n; i++) {
    while (p > buf_start && is_delimiter(delims, p[-1])) newlines += *--p == '\n';
    while (p > buf_start && !is_delimiter(delims, p[-1])) p--;
  }
  if ((no_newline && newlines) || p == point) return 0;
  unsigned char* old = point;
  int len = (int)(point - p);
  move_point_to(p);
  if (kill_bytes(*this, len)) return len;
  move_point_to(old);   // nothing was changed: the old cursor is still valid
  return 0;
}

int BufferView::wipe_point_mark() {
  buffer->make_whole();   // reads the text as one piece
  unsigned char* m = mark();
  if (!m || m == point || m < buf_start || m > buf_end) return 0;
  end_yank_cycle();
  unsigned char* lo = m < point ? m : point;
  int len = (int)((m < point ? point : m) - lo);
  if (no_newline && memchr(lo, '\n', (size_t)len)) return 0;
  unsigned char* old = point;
  move_point_to(lo);
  if (kill_bytes(*this, len)) return len;
  move_point_to(old);
  return 0;
}

int BufferView::copy_line() {
  buffer->make_whole();   // reads the text as one piece
  unsigned char* eol = (unsigned char*)memchr(point, '\n', (size_t)(buf_end - point) + 1);
  if (eol == point) return 0;
  return write_killed_block(point, (int)(eol - point), nullptr) ? (int)(eol - buf_start) : 0;
}

int BufferView::copy_point_mark() {
  buffer->make_whole();   // reads the text as one piece
  unsigned char* m = mark();
  if (!m || m == point || m < buf_start || m > buf_end) return 0;
  unsigned char* lo = m < point ? m : point;
  int len = (int)((m < point ? point : m) - lo);
  unsigned char* attrs = soft_wrap ? attr_start + (lo - buf_start) : nullptr;
  return write_killed_block(lo, len, attrs) ? len : 0;
}
