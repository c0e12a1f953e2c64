#include "core/compare/line_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <sys/stat.h>

#include "core/text/buffer_view.h"
#include "core/text/byte_scan.h"

Buffer::Buffer(FILE* f, int count) {
  if (count < 0) {
    ok_ = false;
    init(new unsigned char[1], 0);
    return;
  }
  if (count > 0) {
    unsigned char* t = new unsigned char[(size_t)count + 1];
    size_t got = fread(t, 1, (size_t)count, f);
    ok_ = got == (size_t)count;
    init(t, (int)got);
    return;
  }
  // A regular file is read in one piece; a pipe, or a file that grows, in doubling ones.
  size_t cap = 1 << 16, n = 0;
  struct stat st;
  off_t at = ftello(f);
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at &&
      st.st_size - at < (off_t)INT_MAX / 2)
    cap = std::max(cap, (size_t)(st.st_size - at) + 1);
  unsigned char* t = new unsigned char[cap + 1];
  for (;;) {
    size_t got = fread(t + n, 1, cap - n, f);
    n += got;
    if (n < cap) break;
    if (cap >= (size_t)INT_MAX / 2) {  // too large for the line table's int offsets
      ok_ = false;
      break;
    }
    unsigned char* bigger = new unsigned char[cap * 2 + 1];
    memcpy(bigger, t, n);
    delete[] t;
    t = bigger;
    cap *= 2;
  }
  if (ferror(f)) ok_ = false;
  init(t, (int)n);
}

Buffer::~Buffer() { clear(); }

void Buffer::clear() {
  delete[] text_;
  delete[] hash;
  delete[] hash_nb;
  delete[] start;
  text_ = nullptr;
  hash = hash_nb = nullptr;
  start = nullptr;
  len = nlines = 0;
  made_from = made_to = 0;
}

int Buffer::init_copy(const void* text, int length) {
  unsigned char* t = new unsigned char[(size_t)length + 1];
  if (length) memcpy(t, text, (size_t)length);
  return init(t, length);
}

namespace {

inline uint64_t mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 32);
}

// A line's bytes eight at a time; the length goes in first, so that a shorter line padded
// with zeros differs.
uint64_t word_hash(const unsigned char* p, const unsigned char* end) {
  uint64_t h = mix(0x9E3779B97F4A7C15ull, (uint64_t)(end - p));
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = mix(h, w);
  }
  if (p < end) {
    uint64_t w = 0;
    memcpy(&w, p, (size_t)(end - p));
    h = mix(h, w);
  }
  return h;
}

}  // namespace

int Buffer::init(unsigned char* text, int length) {
  clear();
  text_ = text;
  len = length;
  text_[length] = '\n';
  // The line starts wait until they are asked for: a comparison of texts that differ near
  // their ends needs few of them.
  const int n = 1 + (int)byte_scan::count(text_, text_ + length, '\n');
  nlines = n;
  start = new const unsigned char*[(size_t)n + 1];
  hash = new uint64_t[(size_t)n + 1];
  hashed = false;
  start[n] = text_ + length;
  made_from = made_to = n;
  hash[n] = 11;
  return n;
}

void Buffer::fill_starts(int from, size_t offset, int to) const {
  const unsigned char* end = text_ + len;
  const unsigned char* p = text_ + offset;
  // Short lines measured inline: a call of memchr per line costs more than the line itself in
  // texts of short or empty lines.
  for (int k = from; k <= to && k < nlines; k++) {
    start[k] = p;
    const unsigned char* q = p;   // the newline at text_[len] stops every scan
    for (int i = 0; i < 16 && *q != '\n'; i++) q++;
    if (*q != '\n') q = (const unsigned char*)memchr(q, '\n', (size_t)(end - q) + 1);
    p = q < end ? q + 1 : end;
  }
}

const unsigned char* const* Buffer::starts() const {
  if (start && (made_from > 0 || made_to < nlines)) {
    fill_starts(0, 0, nlines);
    made_from = 0;
    made_to = nlines;
  }
  return start;
}

const unsigned char* const* Buffer::starts(int from, size_t offset, int to) const {
  if (!start || (from >= made_from && to <= made_to)) return start;
  if (made_from < nlines) return starts();   // another stretch made already
  fill_starts(from, offset, to);
  made_from = from;
  made_to = std::max(to, from);
  return start;
}

const uint64_t* Buffer::hashes(int from, int to) const {
  from = std::max(from, 0);
  to = std::min(to, nlines);
  if (from < made_from || to > made_to) starts();
  for (int k = from; k < to; k++) {
    const unsigned char* q = start[k + 1];
    if (q > start[k] && q[-1] == '\n') q--;
    hash[k] = word_hash(start[k], q);
  }
  return hash;
}

const uint64_t* Buffer::hashes() const {
  if (!hashed && hash) {
    hashes(0, nlines);
    hashed = true;
  }
  return hash;
}

CommonLines common_lines(const Buffer& a, const Buffer& b) {
  CommonLines c;
  const unsigned char *ta = a.text(), *tb = b.text();
  const int la = a.length(), lb = b.length(), shorter = std::min(la, lb);
  if (!ta || !tb) return c;
  // Equal bytes a block at a time, each block's newlines counted while it is still in the
  // cache; then a word at a time, then the byte that differs.
  const int block = 1 << 14;
  int p = 0;
  long newlines = 0;
  for (; p + block <= shorter && memcmp(ta + p, tb + p, block) == 0; p += block)
    newlines += byte_scan::count(ta + p, ta + p + block, '\n');
  const int counted = p;
  for (; p + 8 <= shorter; p += 8) {
    uint64_t x, y;
    memcpy(&x, ta + p, 8);
    memcpy(&y, tb + p, 8);
    if (x != y) break;
  }
  while (p < shorter && ta[p] == tb[p]) p++;
  if (la == lb && p == la) {
    c.head = a.lines();   // the same text
    c.head_offset = (size_t)la;
    return c;
  }
  // Every newline of the shared start ends a line both have; the line after the last one
  // differs (or is the last of one text only).
  newlines += byte_scan::count(ta + counted, ta + p, '\n');
  c.head = (int)newlines;
  const unsigned char* last = p ? (const unsigned char*)memrchr(ta, '\n', (size_t)p) : nullptr;
  c.head_offset = last ? (size_t)(last + 1 - ta) : 0;
  // The shared end, kept off the line that follows the head in either text.
  const int room = std::min(la, lb) - (int)c.head_offset;
  int s = 0;
  long end_newlines = 0;
  for (; s + block <= room && memcmp(ta + la - s - block, tb + lb - s - block, block) == 0; s += block)
    end_newlines += byte_scan::count(ta + la - s - block, ta + la - s, '\n');
  const int end_counted = s;
  for (; s + 8 <= room; s += 8) {
    uint64_t x, y;
    memcpy(&x, ta + la - s - 8, 8);
    memcpy(&y, tb + lb - s - 8, 8);
    if (x != y) break;
  }
  while (s < room && ta[la - 1 - s] == tb[lb - 1 - s]) s++;
  // Lines that start inside the shared end are whole in both texts; one that starts where it
  // begins only when it starts a line in both.
  int t = (int)(end_newlines + byte_scan::count(ta + la - s, ta + la - end_counted, '\n'));
  const int ea = la - s, eb = lb - s;
  if ((ea == 0 || ta[ea - 1] == '\n') && (eb == 0 || tb[eb - 1] == '\n')) t++;
  c.tail = std::min(t, std::min(a.lines(), b.lines()) - c.head);
  return c;
}

const uint64_t* Buffer::blank_free_hashes() const {
  if (!hash_nb && start) {
    starts();
    hash_nb = new uint64_t[(size_t)nlines + 1];
    for (int k = 0; k < nlines; k++) {
      const unsigned char* q = start[k + 1];
      if (q > start[k] && q[-1] == '\n') q--;
      hash_nb[k] = BufferView::line_hash_of(start[k], q, true);
    }
    hash_nb[nlines] = 11;
  }
  return hash_nb;
}

namespace {

// Reads one command line (at most 4,095 bytes and its newline); false at the end of the file or
// on a longer line.
bool read_command(FILE* f, char* line, size_t size) {
  if (!fgets(line, (int)size, f)) return false;
  size_t n = strlen(line);
  if (n == 0 || line[n - 1] != '\n') return false;
  line[n - 1] = 0;
  return true;
}

// "x L (C) (B)" with nothing after it; numbers non-negative.
bool parse_command(const char* line, char kind, long long& l, long long& c, long long& b) {
  char k = 0;
  int used = -1;
  if (sscanf(line, "%c %lld (%lld) (%lld)%n", &k, &l, &c, &b, &used) != 4 || used < 0) return false;
  return k == kind && line[used] == 0 && l >= 1 && c >= 0 && b >= 0 && l <= INT_MAX &&
         c <= INT_MAX && b <= INT_MAX;
}

const char closing_line[] = "---------------------------------------------";

}  // namespace

int Buffer::apply_script(FILE* f, unsigned char*& result) const {
  result = nullptr;
  starts();
  char line[4097];
  if (!read_command(f, line, sizeof line)) return -1;
  long long net_lines = 0, net_bytes = 0;
  int used = -1;
  if (sscanf(line, "%lld %lld%n", &net_lines, &net_bytes, &used) != 2 || used < 0) return -1;
  for (const char* p = line + used; *p; p++)
    if (*p != ' ') return -1;
  if (net_bytes < -(long long)INT_MAX || net_bytes > INT_MAX || net_lines < -(long long)INT_MAX ||
      net_lines > INT_MAX)
    return -1;
  long long size = (long long)len + net_bytes;
  if (size < 0 || size > INT_MAX - 1) return -1;
  // The header is not trusted with the allocation: the result grows as bytes arrive.
  long long room = std::min<long long>(size, (long long)len + 65536);
  unsigned char* out = new unsigned char[(size_t)room + 1];
  long long o = 0;  // bytes written
  auto reserve = [&](long long need) {
    if (need <= room) return;
    long long r = std::min<long long>(size, std::max(need, room * 2));
    unsigned char* bigger = new unsigned char[(size_t)r + 1];
    memcpy(bigger, out, (size_t)o);
    delete[] out;
    out = bigger;
    room = r;
  };
  int p = 0;        // next old line to copy
  long long lines = 0;  // net lines of the commands read
  // Old lines from p up to, not including, to.
  auto copy_old = [&](int to) -> bool {
    long long n = start[to] - start[p];
    if (o + n > size) return false;
    reserve(o + n);
    memcpy(out + o, start[p], (size_t)n);
    o += n;
    return true;
  };
  auto fail = [&]() {
    delete[] out;
    return -1;
  };
  for (;;) {
    if (!read_command(f, line, sizeof line)) return fail();  // a script without its end
    if (strcmp(line, closing_line) == 0) break;
    long long l, c, b;
    if (parse_command(line, 'i', l, c, b)) {
      // Inserted lines go before old line l - 1 (nlines means after the last one).
      if (l - 1 < p || l - 1 > nlines || !copy_old((int)(l - 1))) return fail();
      p = (int)(l - 1);
      if (o + b > size || (b == 0 && c > 1)) return fail();
      // Read in pieces, so that a byte count larger than the script allocates no more than it.
      for (long long got = 0; got < b;) {
        long long piece = std::min<long long>(b - got, 1 << 20);
        reserve(o + got + piece);
        if (fread(out + o + got, 1, (size_t)piece, f) != (size_t)piece) return fail();
        got += piece;
      }
      long long newlines = 0;
      for (long long k = 0; k < b; k++) newlines += out[o + k] == '\n';
      // Every inserted line ends with a newline but the last line of the new text.
      if (newlines != c && newlines != c - 1) return fail();
      o += b;
      lines += c;
    } else if (parse_command(line, 'd', l, c, b)) {
      if (l - 1 < p || c < 1 || l - 1 + c > nlines || !copy_old((int)(l - 1))) return fail();
      p = (int)(l - 1 + c);
      if (start[p] - start[l - 1] != b) return fail();
      lines -= c;
    } else {
      return fail();
    }
  }
  if (!copy_old(nlines) || o != size || lines != net_lines) return fail();
  out[o] = '\n';
  result = out;
  return (int)o;
}

void LinePieces::assign(const unsigned char* text, size_t length) {
  lines.clear();
  joined.clear();
  total = length;
  const unsigned char* end = text + length;
  const unsigned char* p = text;
  for (;;) {
    const unsigned char* q = (const unsigned char*)memchr(p, '\n', (size_t)(end - p));
    if (!q) break;
    lines.push_back({p, (size_t)(q + 1 - p)});
    p = q + 1;
  }
  lines.push_back({p, (size_t)(end - p)});
}

std::string LinePieces::text() const {
  std::string s;
  s.reserve(total);
  for (const Piece& l : lines) s.append(reinterpret_cast<const char*>(l.p), l.len);
  return s;
}

bool LinePieces::apply_script(const unsigned char* script, size_t size) {
  FILE* f = fmemopen(const_cast<unsigned char*>(script), size ? size : 1, "r");
  if (!f) return false;
  struct Closer {
    FILE* f;
    ~Closer() { fclose(f); }
  } closer{f};
  char line[4097];
  if (!read_command(f, line, sizeof line)) return false;
  long long net_lines = 0, net_bytes = 0;
  int used = -1;
  if (sscanf(line, "%lld %lld%n", &net_lines, &net_bytes, &used) != 2 || used < 0) return false;
  for (const char* c = line + used; *c; c++)
    if (*c != ' ') return false;
  const long long nlines = (long long)lines.size();
  std::vector<Piece> out;
  out.reserve(lines.size() + (size_t)std::max(0LL, net_lines) + 16);
  long long p = 0, bytes = (long long)total, added = 0;
  // Only the old last line and the last line of an insertion may lack a newline: where one
  // lands before other lines, the lines are put together afterwards.
  bool join = false;
  auto copy_old = [&](long long to) {
    out.insert(out.end(), lines.begin() + p, lines.begin() + to);
    p = to;
  };
  for (;;) {
    if (!read_command(f, line, sizeof line)) return false;
    if (strcmp(line, closing_line) == 0) break;
    long long l, c, b;
    if (parse_command(line, 'i', l, c, b)) {
      if (l - 1 < p || l - 1 > nlines) return false;
      copy_old(l - 1);
      long long at = ftell(f);
      if (at < 0 || (unsigned long long)at + (unsigned long long)b > size || (b == 0 && c > 1))
        return false;
      const unsigned char* s = script + at;
      long long newlines = 0;
      const unsigned char* e = s + b;
      for (const unsigned char* q = s; q < e;) {
        const unsigned char* nl = (const unsigned char*)memchr(q, '\n', (size_t)(e - q));
        const unsigned char* stop = nl ? nl + 1 : e;
        out.push_back({q, (size_t)(stop - q)});
        newlines += nl != nullptr;
        q = stop;
      }
      if (newlines != c && newlines != c - 1) return false;
      if (b && e[-1] != '\n') join = true;
      if (fseek(f, (long)b, SEEK_CUR) != 0) return false;
      bytes += b;
      added += c;
    } else if (parse_command(line, 'd', l, c, b)) {
      if (l - 1 < p || c < 1 || l - 1 + c > nlines) return false;
      copy_old(l - 1);
      long long gone = 0;
      for (long long k = l - 1; k < l - 1 + c; k++) gone += (long long)lines[(size_t)k].len;
      if (gone != b) return false;
      bytes -= b;
      p = l - 1 + c;
      added -= c;
    } else {
      return false;
    }
  }
  const size_t old_last = out.size() + (size_t)(nlines - 1 - p);
  copy_old(nlines);
  if (bytes != (long long)total + net_bytes || added != net_lines) return false;
  if (p == nlines && old_last + 1 != out.size()) join = true;
  if (join) {
    // Back to one piece a line.
    std::vector<Piece> norm;
    norm.reserve(out.size());
    for (size_t k = 0; k < out.size(); k++) {
      if (out[k].len == 0) continue;
      if (out[k].p[out[k].len - 1] == '\n' || k + 1 == out.size()) {
        norm.push_back(out[k]);
        continue;
      }
      std::string s(reinterpret_cast<const char*>(out[k].p), out[k].len);
      while (k + 1 < out.size() && (s.empty() || s.back() != '\n')) {
        k++;
        s.append(reinterpret_cast<const char*>(out[k].p), out[k].len);
      }
      joined.push_back(std::move(s));   // a deque: the strings kept earlier stay where they are
      norm.push_back({reinterpret_cast<const unsigned char*>(joined.back().data()),
                      joined.back().size()});
    }
    out.swap(norm);
  }
  if (out.empty() || (out.back().len && out.back().p[out.back().len - 1] == '\n'))
    out.push_back({script, 0});   // the empty line after a final newline
  else if (out.size() > 1 && out.back().len == 0 && out[out.size() - 2].len &&
           out[out.size() - 2].p[out[out.size() - 2].len - 1] != '\n')
    out.pop_back();
  lines.swap(out);
  total = (size_t)bytes;
  return true;
}
