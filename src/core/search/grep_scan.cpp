#include "core/search/grep_scan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/search/regex.h"
#include "core/search/regex_lines.h"
#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"
#include "core/text/whole_file.h"

namespace {

// The file's bytes from the start of its first unsearched line, and the same text in the
// internal code when it was UTF-8. Reused from file to file, like the engine's tables.
unsigned char* text = nullptr;
size_t text_cap = 0;
unsigned char* converted = nullptr;
size_t converted_cap = 0;

const size_t kChunk = 1 << 18;

// Which bytes of the converted text are characters of several bytes, as a buffer loading the
// file would record them: the matcher takes them whole, so that a class holds them.
RawRanges converted_raw;

struct RegionChars : ReChars {
  const unsigned char* base;
  explicit RegionChars(const unsigned char* b) : base(b) {
    re_chars = converted_raw.empty() ? nullptr : this;
  }
  ~RegionChars() override { re_chars = nullptr; }
  int len_at(const unsigned char* p) const override {
    int n = converted_raw.char_len(base, p - base);
    return n ? n : 1;
  }
  bool boundary(const unsigned char* p) const override { return converted_raw.boundary(base, p - base); }
};

bool reserve(unsigned char*& p, size_t& cap, size_t need) {
  if (need <= cap) return true;
  size_t n = cap ? cap : kChunk;
  while (n < need) n *= 2;
  void* q = realloc(p, n);
  if (!q) return false;
  p = (unsigned char*)q;
  cap = n;
  return true;
}

bool has_high_byte(const unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return true;
  }
  for (; i < n; i++)
    if (p[i] & 0x80) return true;
  return false;
}

size_t count_lines(const unsigned char* p, const unsigned char* end) {
  size_t n = 0;
  while (p < end) {
    const unsigned char* nl = (const unsigned char*)memchr(p, '\n', (size_t)(end - p));
    if (!nl) break;
    n++;
    p = nl + 1;
  }
  return n;
}

// One line [ls, le) without its newline: 1 it matches, 0 not, -1 the work bound ran out.
int test_line(const unsigned char* ls, const unsigned char* le, bool scannable) {
  if (le > ls && le[-1] == '\r') le--;
  if (scannable && !re_scan_lines_forward(ls, le, true)) return 0;
  const unsigned char *s, *e;
  return re_exec_range(ls, le, true, true, nullptr, s, e);
}

// Complete lines [p, end) (the last one may lack its newline): the index of the first that
// matches, -1 none, -2 the work bound ran out.
long scan_lines(const unsigned char* p, const unsigned char* end) {
  int lit_len;
  const unsigned char* lit = re_required_literal(lit_len);
  // The line automaton reads a byte as a character.
  bool scannable = !re_chars && re_lines_scannable();
  // The automaton sees "$" only before a newline, so it cannot judge CR-LF lines at once.
  bool whole_region = scannable && lit_len == 0 && !memchr(p, '\r', (size_t)(end - p));
  const unsigned char* pos = p;
  while (pos < end) {
    const unsigned char* ls = pos;
    if (lit_len > 0 || whole_region) {
      const unsigned char* hit =
          lit_len > 0 ? (const unsigned char*)memmem(pos, (size_t)(end - pos), lit, (size_t)lit_len)
                      : re_scan_lines_forward(pos, end, true);
      if (!hit) return -1;
      const unsigned char* nl = (const unsigned char*)memrchr(pos, '\n', (size_t)(hit - pos));
      if (nl) ls = nl + 1;
    }
    const unsigned char* le = (const unsigned char*)memchr(ls, '\n', (size_t)(end - ls));
    if (!le) le = end;
    int r = test_line(ls, le, scannable && !whole_region);
    if (r < 0) return -2;
    if (r > 0) return (long)count_lines(p, ls);
    pos = le + 1;
  }
  return -1;
}

}  // namespace

int grep_fd(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  size_t size = (size_t)st.st_size, total = 0, have = 0;
  long line_base = 0;
  for (;;) {
    size_t want = size > total ? size - total : kChunk;
    if (want > kChunk) want = kChunk;
    if (!reserve(text, text_cap, have + want)) return -3;
    ssize_t r;
    do r = read(fd, text + have, want);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -3;
    have += (size_t)r;
    total += (size_t)r;
    bool eof = r == 0 || (size > 0 && total >= size);
    // Only whole lines are searched; the piece of a line read so far waits for its end.
    const unsigned char* nl = eof ? nullptr : (const unsigned char*)memrchr(text, '\n', have);
    if (!eof && !nl) continue;
    size_t region = eof ? have : (size_t)(nl + 1 - text);
    const unsigned char* p = text;
    if (has_high_byte(text, region) && region <= (size_t)INT_MAX &&
        (BufferView::file_type(text, (int64_t)region) & BufferView::kFileUtf8)) {
      if (!reserve(converted, converted_cap, region + 1)) return -3;
      converted_raw.clear();
      int n = BufferView::utf2iso(text, converted, (int)region, &converted_raw);
      RegionChars chars(converted);
      long found = scan_lines(converted, converted + n);
      if (found == -2) return -2;
      if (found >= 0) return (int)(line_base + found);
    } else {
      long found = scan_lines(p, p + region);
      if (found == -2) return -2;
      if (found >= 0) return (int)(line_base + found);
    }
    if (eof) return -1;
    line_base += (long)count_lines(text, text + region);
    memmove(text, text + region, have - region);
    have -= region;
  }
}

int grep_directory(const std::string& dir, bool (*keep)(const char* name, void* data), void* data,
                   std::vector<GrepHit>& hits) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return -2;
  int result = 0;
  while (const struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    size_t len = strlen(name);
    if (name[0] == '.' || (len >= 2 && !strcmp(name + len - 2, ".o"))) continue;
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
    if (keep && !keep(name, data)) continue;
    // A FIFO or a device is passed over instead of waited on.
    struct stat st;
    int fd = open_regular((dir.empty() ? "/" + std::string(name) : dir + "/" + name).c_str(),
                          nullptr, &st);
    if (fd < 0) continue;
    int line = grep_fd(fd);
    close(fd);
    if (line == -2) {
      result = -1;
      break;
    }
    if (line >= 0) hits.push_back({name, st.st_dev, st.st_ino, line});
  }
  closedir(d);
  return result;
}
