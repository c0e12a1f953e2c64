// Word lists and alias tables from any bytes: the table builder must keep within what it
// counted whatever the line ends (LF, CR-LF, CR, mixed), give entries without blanks or line
// ends, sorted when asked; the list reader must read any file (plain or gzipped, as a main,
// alternate or personal list) into a table that finds each of its words, and never change the
// file it was given.
#include <zlib.h>

#include <cstdlib>

#include "data_provider.h"
#include "fuzz_support.h"
#include "core/spelling/word_list.h"

namespace {

void check_table(Alias* t, int count, bool sorted, const char* copy, size_t copy_len) {
  fuzz::check(count >= 0 && t[count].word == nullptr, "table not closed by a null word");
  for (int i = 0; i < count; i++) {
    const char* w = t[i].word;
    fuzz::check(w && *w, "empty entry");
    fuzz::check(w >= copy && w < copy + copy_len + 1, "entry outside the copy");
    fuzz::check(t[i].replacement >= copy && t[i].replacement < copy + copy_len + 1,
                "replacement outside the copy");
    for (const char* p = w; *p; p++)
      fuzz::check(*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r', "blank in an entry");
    for (const char* p = t[i].replacement; *p; p++)
      fuzz::check(*p != '\n' && *p != '\r', "line end in a replacement");
    if (sorted && i > 0) fuzz::check(folded_compare(t[i - 1].word, w) <= 0, "table not sorted");
  }
}

void build_table(const std::string& text, bool sort, bool dedupe) {
  int count = -1;
  char* copy = nullptr;
  bool unsorted = false;
  // The text in a block of exactly its size: a read past it is an overflow.
  unsigned char* bytes = new unsigned char[text.size() ? text.size() : 1];
  memcpy(bytes, text.data(), text.size());
  Alias* t = make_alias_table(bytes, (int64_t)text.size(), count, sort, &copy, dedupe, &unsorted);
  int64_t ends = 1;
  for (char c : text) ends += c == '\n' || c == '\r';
  fuzz::check(count <= ends, "more entries than lines");
  check_table(t, count, sort, copy, text.size());
  delete[] t;
  delete[] copy;
  delete[] bytes;
}

bool gzip_to(const std::string& path, const std::string& text) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (!gz) return false;
  bool ok = text.empty() || gzwrite(gz, text.data(), (unsigned)text.size()) == (int)text.size();
  return gzclose(gz) == Z_OK && ok;
}

void read_list(const std::string& text, int which, bool gzip) {
  std::string file = fuzz::path(gzip ? "list.gz" : "list");
  bool written = gzip ? gzip_to(file, text) : fuzz::write_bytes(file, text.data(), text.size());
  fuzz::check(written, "cannot write the list");
  std::string before = fuzz::read_bytes(file);
  WordList* l = load_word_list(file.c_str(), which);
  fuzz::check(l != nullptr, "no list");
  if (l->table) {
    check_table(l->table, l->count, true, l->text, (size_t)l->text_size);
    for (int i = 0; i < l->count; i++)
      fuzz::check(exbsearch(l->table[i].word, (int)strlen(l->table[i].word), l->table, l->count),
                  "a word of the list is not found");
  }
  fuzz::check(fuzz::read_bytes(file) == before, "the list given was rewritten");
  free_word_lists();
  unlink(file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    setenv("HOME", fuzz::scratch_dir(), 1);
    return true;
  }();
  (void)once;
  FuzzedDataProvider in(data, size);
  // The last byte: sort, dedupe, gzip, then which list (main, alternate, personal).
  int options = in.ConsumeIntegralInRange<int>(0, 31);
  std::string text = in.ConsumeRemainingBytesAsString();
  build_table(text, options & 1, options & 2);
  read_list(text, (options >> 3) % 3, options & 4);
  return 0;
}
