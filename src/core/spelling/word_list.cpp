#include "core/spelling/word_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/text/disk_thread.h"
#include "core/text/safe_write.h"
#include "core/text/whole_file.h"

namespace {

struct FoldTable {
  unsigned char t[256];
  constexpr FoldTable() : t{} {
    for (int i = 0; i < 256; i++) t[i] = (unsigned char)i;
    t[0x0A] = 0x20, t[0x0B] = 0x0D, t[0xA2] = 0xA3;
    const char* upper = "AAAAAAACEEEEIIIIDNOOOOOXOUUUUYBB";   // 0xC0 .. 0xDF
    for (int i = 0; i < 32; i++) {
      t[0xC0 + i] = (unsigned char)upper[i];
      t[0xE0 + i] = (unsigned char)(upper[i] + 32);
    }
  }
};
constexpr FoldTable kFold;

WordList* g_lists = nullptr;
WordList** g_tail = &g_lists;

// Probe words of each language (Latin-1): a list holding the words of a row is in it.
const char* const lang_words[kNumLanguages][8] = {
    {"abasourdi", "\xe9" "cran", "plusieurs", nullptr},
    {"uncranked", "yawing", "thorough", nullptr},
    {"Adventssonntag", "Deklassieren", nullptr},
    {"agujere", "chupeteada", "majestuosidad", nullptr},
    {"obrigado", "crendeiro", "epopeia", nullptr},
    {"arrivederci", "caffeinato", "chiuso", nullptr},
};

// Folded comparison of the first len bytes of word with a whole entry word.
int compare_len(const char* word, int len, const char* entry) {
  for (int i = 0; i < len; i++) {
    unsigned char a = kFold.t[(unsigned char)word[i]], b = kFold.t[(unsigned char)entry[i]];
    if (!entry[i]) return 1;
    if (a != b) return a < b ? -1 : 1;
  }
  return entry[len] ? -1 : 0;
}

// The whole file through zlib (plain files read as they are); no size limit but memory.
bool read_whole(const char* path, std::string& out, bool& gzip) {
  int fd = open_regular(path);
  if (fd < 0) return false;
  unsigned char magic[3] = {};
  gzip = pread(fd, magic, 3, 0) == 3 && magic[0] == 0x1f && magic[1] == 0x8b && magic[2] == 8;
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    return false;
  }
  char chunk[65536];
  int n;
  out.clear();
  while ((n = gzread(gz, chunk, sizeof chunk)) > 0) out.append(chunk, (size_t)n);
  bool ok = n == 0;
  gzclose(gz);
  return ok;
}

// A UTF-8 list becomes the buffers' one-byte code: Latin-1, with œ and Œ at their own bytes and
// the typographic apostrophe as '. Any other character (Greek, CJK) stays in UTF-8, as a buffer
// keeps it. False when the text is not UTF-8 (or holds only ASCII): it stays as it is. oe is
// set when some word is spelt with œ or Œ.
bool utf8_to_latin1(std::string& text, bool& oe) {
  bool multi = false;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x80) continue;
    int n = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (n < 0 || i + (size_t)n >= text.size()) return false;
    for (int k = 1; k <= n; k++)
      if (((unsigned char)text[i + k] & 0xC0) != 0x80) return false;
    i += (size_t)n;
    multi = true;
  }
  if (!multi) return false;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    unsigned char next = i + 1 < text.size() ? (unsigned char)text[i + 1] : 0;
    if (c == 0xC2 || c == 0xC3) {
      out.push_back((char)(((c & 3) << 6) | ((unsigned char)text[++i] & 0x3f)));
    } else if (c == 0xC5 && (next == 0x92 || next == 0x93)) {
      out.push_back((char)(next == 0x92 ? 0xAA : 0xBA));   // Œ, œ
      oe = true;
      i++;
    } else if (c == 0xE2 && next == 0x80 && i + 2 < text.size() && (unsigned char)text[i + 2] == 0x99) {
      out.push_back('\'');
      i += 2;
    } else if (c >= 0xC4) {
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      out.append(text, i, n);
      i += n - 1;
    } else {
      out.push_back((char)c);
    }
  }
  text.swap(out);
  return true;
}

// Lists of the system (installed by packages, named by the built-in startup text) are not the
// user's to fix: their absence or unknown language is not reported at every start.
bool system_list(const char* path) { return strncmp(path, "/usr/", 5) == 0; }

// System lists belong to the package manager, and a list without write permission to its
// owner: sorted copies and frequency files then go under the home directory.
bool may_rewrite(const char* path) {
  struct stat st;
  if (system_list(path) || stat(path, &st) != 0 || !(st.st_mode & S_IWUSR))
    return false;
  if (access(path, W_OK) != 0) return false;
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  return access(dir.c_str(), W_OK) == 0;
}

// The private directory holds copies of lists that may be the user's own words: 0700.
void make_private_dir() {
  if (mkdir(private_dict_dir(), 0700) != 0 && errno != EEXIST)
    fprintf(stderr, "cannot create '%s': %s\n", private_dict_dir(), strerror(errno));
}

std::string private_copy(const char* path) {
  std::string name(path);
  for (char& c : name)
    if (c == '/') c = '%';
  return std::string(private_dict_dir()) + "/" + name;
}

bool gzip_bytes(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(deflateBound(&z, (uLong)in.size()) + 32);
  z.next_in = (Bytef*)in.data(), z.avail_in = (uInt)in.size();
  z.next_out = (Bytef*)&out[0], z.avail_out = (uInt)out.size();
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

// Writes the text (replacing the file by temporary and rename), gzip-compressed when asked.
bool write_file(const char* target, const std::string& text, bool gzip) {
  SafeWrite sw;
  struct stat st;
  bool exists = stat(target, &st) == 0;
  if (!sw.begin(target, 0600, exists ? &st : nullptr)) return false;
  std::string packed;
  if (gzip && !gzip_bytes(text, packed)) return false;
  const std::string& bytes = gzip ? packed : text;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), sw.fp) == bytes.size();
  if (!ok) {
    sw.abandon();
    return false;
  }
  return sw.commit(target);
}

void latin1_to_utf8(const std::string& in, std::string& out) {
  out.clear();
  for (unsigned char c : in) {
    if (c < 0x80) out.push_back((char)c);
    else out.push_back((char)(0xC0 | (c >> 6))), out.push_back((char)(0x80 | (c & 0x3f)));
  }
}

void free_table(WordList* l) {
  delete[] l->table;
  delete[] l->text;
  delete[] l->use;
  l->table = nullptr, l->text = nullptr, l->use = nullptr, l->count = 0;
}

// Parses and, for main and alternate lists, sorts back the file, reads its use counts and
// infers its language.
void parse_list(WordList* l, std::string& text) {
  bool oe = false;
  if (utf8_to_latin1(text, oe)) l->utf8 = true;
  // A sorted copy of a UTF-8 list keeps œ at its byte of the buffers' code (which Latin-1
  // lists hardly use for º and ª).
  else oe = text.find('\xba') != std::string::npos || text.find('\xaa') != std::string::npos;
  l->has_oe = oe;
  l->text_size = (int64_t)text.size();
  bool unsorted = false;
  l->table = make_alias_table((const unsigned char*)text.data(), (int64_t)text.size(), l->count,
                              true, &l->text, l->personal, l->personal ? nullptr : &unsorted);
  if (l->personal) return;
  if (unsorted) {
    // The list given is never rewritten: a sorted copy goes to the private directory, and is
    // read instead while it is not older than the list. It holds the table's text as read
    // (Latin-1, with any other character in UTF-8), which reads back the same.
    std::string sorted;
    for (int i = 0; i < l->count; i++) {
      sorted.append(l->table[i].word);
      if (l->table[i].replacement != l->table[i].word)
        sorted.append(" ").append(l->table[i].replacement);
      sorted.push_back('\n');
    }
    std::string target = private_copy(l->path);
    make_private_dir();
    if (!write_file(target.c_str(), sorted, l->gzip)) {
      fprintf(stderr, "Cannot save the sorted dictionary to '%s'\n", target.c_str());
    } else if (l->store == l->path) {
      l->store = strdup(target.c_str());
    } else if (target != l->store) {
      free(l->store);
      l->store = strdup(target.c_str());
    }
  }
  l->use = new (std::nothrow) uint16_t[(size_t)l->count + 1]();
  char fq[512];
  frequency_path(l, fq, sizeof fq);
  const int fq_fd = l->use ? open_regular(fq) : -1;
  gzFile gz = fq_fd >= 0 ? gzdopen(fq_fd, "rb") : nullptr;
  if (!gz && fq_fd >= 0) close(fq_fd);
  if (gz) {
    char line[256];
    while (gzgets(gz, line, sizeof line)) {
      unsigned long n;
      char word[256];
      if (sscanf(line, "%lu\t%255s", &n, word) != 2) continue;
      if (Alias* a = exbsearch(word, (int)strlen(word), l->table, l->count))
        l->use[a - l->table] = (uint16_t)std::min(n, 65535UL);
    }
    gzclose(gz);
  }
  l->language = kLangUnknown;
  // A row of three or more probes allows one to be missing: distributions trim rare words
  // (Debian's English list has no "uncranked"), and one absent word would leave the list
  // without a language.
  for (int lang = 0; lang < kNumLanguages && l->language == kLangUnknown; lang++) {
    int words = 0, missing = 0;
    for (int k = 0; lang_words[lang][k]; k++, words++)
      if (!exbsearch(lang_words[lang][k], (int)strlen(lang_words[lang][k]), l->table, l->count))
        missing++;
    if (missing <= (words >= 3 ? 1 : 0)) l->language = (uint8_t)lang;
  }
  if (l->language == kLangUnknown && !system_list(l->path))
    fprintf(stderr, "Cannot infer the language of the dictionary: '%s'\n", l->path);
}

}  // namespace

const unsigned char* const no_accents = kFold.t;

const char* const lang_name[kNumLanguages] = {"Fran\xe7" "ais", "English", "Deutsch",
                                              "Espa\xf1" "ol", "Portugu\xea" "s", "Italiano"};
const char* const lang_code[kNumLanguages] = {"fre", "eng", "ger", "spa", "por", "ita"};

int folded_compare(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = kFold.t[(unsigned char)*a], y = kFold.t[(unsigned char)*b];
    if (x != y || !*a || !*b) return !*a && !*b ? 0 : !*a ? -1 : !*b ? 1 : x < y ? -1 : 1;
  }
}

bool folded_prefix(const char* word, const char* prefix, int len) {
  for (int i = 0; i < len; i++)
    if (!word[i] || kFold.t[(unsigned char)word[i]] != kFold.t[(unsigned char)prefix[i]])
      return false;
  return true;
}

bool has_utf8_character(const char* word) {
  for (const unsigned char* p = (const unsigned char*)word; *p; p++)
    if (*p >= 0xC4 && *p <= 0xF4 && (p[1] & 0xC0) == 0x80) return true;
  return false;
}

Alias* exbsearch(const char* word, int len, Alias* table, int count) {
  if (!table || len <= 0) return nullptr;
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (!table[mid].word) return nullptr;
    int c = compare_len(word, len, table[mid].word);
    if (c == 0) return &table[mid];
    if (c > 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

Alias* prefix_search(const char* prefix, int len, Alias* table, int count) {
  if (!table || len <= 0) return nullptr;
  int lo = 0, hi = count;   // first entry not below the prefix
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (compare_len(prefix, len, table[mid].word) > 0) lo = mid + 1;
    else hi = mid;
  }
  return lo < count && folded_prefix(table[lo].word, prefix, len) ? &table[lo] : nullptr;
}

namespace {

bool line_end(char c) { return c == '\n' || c == '\r'; }
// A NUL byte separates too: an entry is a C string.
bool blank(char c) { return c == ' ' || c == '\t' || c == 0; }

}  // namespace

// Lines end at LF, CR-LF or a lone CR: every line end is counted, so a table of one entry per
// counted line cannot overflow whatever the mix.
Alias* make_alias_table(const unsigned char* text, int64_t len, int& count, bool sort,
                        char** copy, bool dedupe, bool* was_unsorted) {
  int64_t start = 0;
  while (start < len && (blank((char)text[start]) || line_end((char)text[start]))) start++;
  int64_t n = len - start;
  char* c = new char[(size_t)n + 1];
  memcpy(c, text + start, (size_t)n);
  c[n] = 0;
  int64_t lines = 1;
  for (int64_t i = 0; i < n; i++) lines += line_end(c[i]);
  Alias* t = new Alias[(size_t)lines + 1];
  int k = 0;
  bool in_order = true;
  for (int64_t i = 0; i < n;) {
    while (i < n && (blank(c[i]) || line_end(c[i]))) i++;
    if (i >= n) break;
    char* w = c + i;
    bool pattern = false;
    while (i < n && !blank(c[i]) && !line_end(c[i])) {
      if (&c[i] != w && (c[i] == '*' || c[i] == '[' || c[i] == ']') && c[i - 1] != '\\')
        pattern = true;
      i++;
    }
    int64_t end_word = i;
    while (i < n && blank(c[i])) i++;
    char* repl = w;
    if (i < n && !line_end(c[i])) {
      repl = c + i;
      while (i < n && !line_end(c[i])) i++;
      int64_t e = i;
      while (e > repl - c && blank(c[e - 1])) e--;
      c[e] = 0;
    }
    c[end_word] = 0;
    if (i < n) c[i++] = 0;   // the line end (of CR-LF, the LF is passed over as a blank line)
    if (k > 0 && folded_compare(w, t[k - 1].word) < 0) in_order = false;
    t[k++] = Alias{w, repl, 0, (uint8_t)pattern};
  }
  bool sorted = false;
  if (sort && !(was_unsorted && in_order)) {
    std::stable_sort(t, t + k, [](const Alias& a, const Alias& b) {
      return folded_compare(a.word, b.word) < 0;
    });
    sorted = !in_order;
  }
  if (was_unsorted) *was_unsorted = sorted;
  if (dedupe && k > 1) {
    int j = 1;
    for (int i = 1; i < k; i++)
      if (strcmp(t[i].word, t[j - 1].word) != 0) t[j++] = t[i];
    k = j;
  }
  t[k] = Alias{nullptr, nullptr, 0, 0};
  count = k;
  *copy = c;
  return t;
}

const char* private_dict_dir() {
  thread_local std::string dir;   // lists are read on threads of their own too
  const char* home = getenv("HOME");
  dir = std::string(home && *home ? home : ".") + "/.nuvk-dict";
  return dir.c_str();
}

void frequency_path(const WordList* l, char* out, int size) {
  const char* p = l->store;
  std::string base(p);
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0) base.resize(base.size() - 3);
  if (l->store == l->path && !may_rewrite(l->path)) base = private_copy(base.c_str());
  snprintf(out, (size_t)size, "%s-fq.gz", base.c_str());
}

WordList* all_word_lists() { return g_lists; }

WordList* find_word_list(const char* path) {
  for (WordList* l = g_lists; l; l = l->next)
    if (path && strcmp(l->path, path) == 0) return l;
  return nullptr;
}

namespace {

// Reads the list's file into its table (errors go to standard error and leave it empty). Runs
// on a reading thread too: it touches only the list given.
void read_list(WordList* l) {
  const char* path = l->path;
  std::string text;
  if (!l->personal) {
    // A sorted copy made at an earlier start, when it is not older than the list.
    std::string copy = private_copy(path);
    struct stat a, b;
    if (stat(copy.c_str(), &a) == 0 && stat(path, &b) == 0 && a.st_mtime >= b.st_mtime) {
      l->store = strdup(copy.c_str());
    }
  }
  if (!read_whole(l->store, text, l->gzip)) {
    const bool refused = errno == ENODEV;
    if (!l->personal && !system_list(path))
      fprintf(stderr, "Cannot read dictionary: '%s'%s%s\n", path, refused ? ": " : "",
              refused ? kNotRegularFile : "");
    text.clear();
    if (!l->personal) return;
  }
  parse_list(l, text);
}

WordList* new_list(const char* path, int which) {
  WordList* l = new WordList;
  l->path = strdup(path);
  l->store = l->path;
  l->personal = which == kPersonalList;
  return l;
}

void link_list(WordList* l) { *g_tail = l, g_tail = &l->next; }

// Lists being read by a thread of their own: known to the event loop's thread once linked.
// The thread may outlive its Reading by a moment (the notify): what it reaches is shared.
struct Reading {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  WordList* list;
  std::shared_ptr<Done> read = std::make_shared<Done>();
  bool done() {
    std::lock_guard<std::mutex> hold(read->lock);
    return read->done;
  }
  void wait() {
    std::unique_lock<std::mutex> hold(read->lock);
    read->changed.wait(hold, [this] { return read->done; });
  }
};
struct ReadingLists {
  std::vector<std::unique_ptr<Reading>> all;
  Reading* of(const char* path) {
    for (auto& r : all)
      if (strcmp(r->list->path, path) == 0) return r.get();
    return nullptr;
  }
  // The list read, waited for, goes among the others.
  WordList* finish(Reading* r) {
    r->wait();
    WordList* l = r->list;
    link_list(l);
    for (size_t i = 0; i < all.size(); i++)
      if (all[i].get() == r) all.erase(all.begin() + (long)i);
    return l;
  }
  void finish_all() {
    while (!all.empty()) finish(all.back().get());
  }
  ~ReadingLists() {   // no thread reads past the process's statics
    for (auto& r : all) r->wait();
  }
} reading;

// At exit, before the statics the reading uses are gone (registered once a thread starts, it
// runs before their destructors).
void finish_reading_at_exit() { reading.finish_all(); }

}  // namespace

WordList* load_word_list(const char* path, int which) {
  if (!path || !*path) return nullptr;
  if (WordList* l = find_word_list(path)) return l;
  if (Reading* r = reading.of(path)) return reading.finish(r);
  WordList* l = new_list(path, which);
  link_list(l);
  read_list(l);
  return l;
}

WordList* word_list_if_read(const char* path, int which, bool& pending) {
  if (!path || !*path) return nullptr;
  if (WordList* l = find_word_list(path)) return l;
  if (Reading* r = reading.of(path)) {
    if (r->done()) return reading.finish(r);
    pending = true;
    return nullptr;
  }
  auto r = std::make_unique<Reading>();
  r->list = new_list(path, which);
  Reading* raw = r.get();
  static bool registered = atexit(finish_reading_at_exit) == 0;
  (void)registered;
  if (!start_disk_thread([list = raw->list, read = raw->read] {
        read_list(list);
        std::lock_guard<std::mutex> hold(read->lock);
        read->done = true;
        read->changed.notify_all();
      })) {   // no thread: read it here
    WordList* l = raw->list;
    link_list(l);
    read_list(l);
    return l;
  }
  reading.all.push_back(std::move(r));
  pending = true;
  return nullptr;
}

bool word_lists_pending() {
  // Lists read meanwhile go among the others: one nobody asks for again must not be waited
  // for.
  for (size_t i = 0; i < reading.all.size();) {
    Reading* r = reading.all[i].get();
    if (r->done()) reading.finish(r);
    else i++;
  }
  return !reading.all.empty();
}

int add_word(WordList* l, const unsigned char* word, int len) {
  if (!l || !l->personal) return 1;
  // The word goes in the file's own code: a Latin-1 byte in a UTF-8 list spoils all of it.
  std::string utf8;
  if (l->utf8) {
    latin1_to_utf8(std::string((const char*)word, (size_t)len), utf8);
    word = (const unsigned char*)utf8.data(), len = (int)utf8.size();
  }
  // The word is a line of its own, ended as the list's last line is: a list whose last line
  // has no line end gets one first, or the word would be glued to that line's word.
  std::string line, old;
  bool gz_now = l->gzip;
  if (!read_whole(l->store, old, gz_now)) {
    if (errno == ENODEV || errno == EISDIR) return 4;   // nothing to append to
    old.clear();   // a list not made yet
  }
  size_t last = old.find_last_of("\r\n");
  const char* end = last == std::string::npos ? "\n"
                    : old[last] == '\r'        ? "\r"
                    : last > 0 && old[last - 1] == '\r' ? "\r\n"
                                                        : "\n";
  if (!old.empty() && old.back() != '\n' && old.back() != '\r') line = end;
  line.append((const char*)word, (size_t)len).append(end);
  if (l->gzip) {
    gzFile gz = gzopen(l->store, "ab");
    if (!gz) return 2;
    bool ok = gzwrite(gz, line.data(), (unsigned)line.size()) == (int)line.size();
    if (gzclose(gz) != Z_OK || !ok) return 2;
  } else {
    // The user's own words: private, like every file the editor keeps for the user.
    // O_NONBLOCK: a FIFO put there meanwhile fails at once instead of waiting for a reader.
    int fd = open(l->store, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      return 4;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = fd >= 0 ? fdopen(fd, "ab") : nullptr;
    if (!fp) {
      if (fd >= 0) close(fd);
      return 2;
    }
    bool ok = fwrite(line.data(), 1, line.size(), fp) == line.size();
    if (fclose(fp) != 0 || !ok) return 2;
  }
  std::string text;
  bool gz;
  if (!read_whole(l->store, text, gz)) return 3;
  free_table(l);
  l->gzip = gz;
  parse_list(l, text);
  return 0;
}

void save_frequencies() {
  for (WordList* l = g_lists; l; l = l->next) {
    if (!l->use) continue;
    char fq[512];
    frequency_path(l, fq, sizeof fq);
    bool any = false;
    for (int i = 0; i < l->count && !any; i++) any = l->use[i] != 0;
    if (!any) {
      unlink(fq);
      continue;
    }
    if (strncmp(fq, private_dict_dir(), strlen(private_dict_dir())) == 0) make_private_dir();
    std::string text;
    char line[300];
    for (int i = 0; i < l->count; i++) {
      if (!l->use[i]) continue;
      snprintf(line, sizeof line, "%u\t%s\n", (unsigned)l->use[i], l->table[i].word);
      text += line;
    }
    if (!write_file(fq, text, true)) fprintf(stderr, "cannot create '%s'\n", fq);
  }
}

void free_word_lists() {
  reading.finish_all();
  while (WordList* l = g_lists) {
    g_lists = l->next;
    free_table(l);
    if (l->store != l->path) free(l->store);
    free(l->path);
    delete l;
  }
  g_tail = &g_lists;
}
