/*
 * Builds the synthetic texts that the benchmarks share, writes them to files that later runs
 * reuse, and loads a file into a new widget the way the editor loads one. source_line turns a line
 * number into one formatted line; make_source and write_source_file repeat it to reach a byte
 * count. bench_home makes a private home directory on first call and removes it at exit.
 * load_file_into_widget calls bench_home before it makes its widget, so every widget it makes gets
 * that directory.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"
#include "widget/nuv_widget.h"

const char* const kSourceLines[12] = {
    "static int compute_%d(const struct item_list* items, size_t count)\n",
    "{\n",
    "    int total = 0, weight = default_weight(items);\n",
    "    for (size_t i = 0; i < count; i++) {\n",
    "        total += items->entries[i].size * %d;\n",
    "        if (items->entries[i].flags & ITEM_HIDDEN) continue;\n",
    "    }\n",
    "    /* caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80: the total of the visible items */\n",
    "    if (total < 0) return report_error(\"negative total\", total);\n",
    "    return helper_%d(items, count - 1) + total;\n",
    "}\n",
    "\n",
};

int source_line(char* out, size_t size, const char* const* lines, int64_t i, int modulo) {
  // The format is picked by i % 12 and given the number i % modulo; formats without %d ignore it.
  // For example, i = 25 gives lines[1], "{\n".
  return snprintf(out, size, lines[i % 12], (int)(i % modulo));
}

std::string make_source(int64_t size, int64_t max_lines, const char* const* lines, int modulo) {
  std::string text;
  text.reserve((size_t)size + 128);
  char line[128];
  // The loop stops only after a line has pushed the text past `size`, so the result can be up to
  // one line longer than `size`; the extra 128 bytes reserved cover that.
  for (int64_t i = 0; (int64_t)text.size() < size && i < max_lines; i++)
    text.append(line, (size_t)source_line(line, sizeof line, lines, i, modulo));
  return text;
}

void write_source_file(const char* path, int64_t size, const char* const* lines, int modulo,
                       const char* marker) {
  struct stat st;
  // A file that already has exactly `size` bytes is kept without checking what it holds.
  if (stat(path, &st) == 0 && st.st_size == size) return;
  FILE* f = fopen(path, "wb");
  if (!f) {
    perror(path);
    exit(1);
  }
  std::string chunk;
  int64_t written = 0;
  bool marked = marker == nullptr;
  char line[128];
  for (int64_t i = 0; written + (int64_t)chunk.size() < size; i++) {
    chunk.append(line, (size_t)source_line(line, sizeof line, lines, i, modulo));
    // The marker goes in once, at the end of a twelve-line group (i % 12 == 11), after the output
    // passes 99% of the size. For size 100,000,000 the threshold is 99,000,000 bytes.
    if (!marked && written + (int64_t)chunk.size() > size / 100 * 99 && i % 12 == 11) {
      chunk += marker;
      marked = true;
    }
    // The buffer is flushed to the file once it holds more than 1 MiB, which keeps memory small
    // for 100 MB files.
    if (chunk.size() > (1 << 20)) {
      if (fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
        perror(path);
        exit(1);
      }
      written += (int64_t)chunk.size();
      chunk.clear();
    }
  }
  // The last chunk is cut to what is still owed, so the file ends mid-line at exactly `size`
  // bytes.
  size_t take = (size_t)(size - written);
  if (fwrite(chunk.data(), 1, take, f) != take || fclose(f) != 0) {
    perror(path);
    exit(1);
  }
}

const char* input_file(int64_t size) {
  const char* f = getenv("NUVK_BENCH_INPUT");
  if (!f || !*f) return nullptr;
  struct stat st;
  if (stat(f, &st) != 0 || st.st_size != size) {
    fprintf(stderr, "%s: not a file of %lld bytes\n", f, (long long)size);
    exit(1);
  }
  return f;
}

std::string read_input(int64_t size) {
  const char* f = input_file(size);
  std::string text;
  if (!f) return text;
  FILE* fp = fopen(f, "rb");
  text.resize((size_t)size);
  if (!fp || fread(&text[0], 1, (size_t)size, fp) != (size_t)size) {
    perror(f);
    exit(1);
  }
  fclose(fp);
  return text;
}

NuvWidget* load_file_into_widget(const char* path) {
  bench_home();
  struct stat st;
  int fd = open(path, O_RDONLY);
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(path);
    exit(1);
  }
  int64_t size = st.st_size;
  unsigned char* data = (unsigned char*)malloc((size_t)size + 1);
  int64_t got = 0;
  while (data && got < size) {
    ssize_t r = read(fd, data + got, (size_t)(size - got));
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  if (!data || got != size) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  NuvWidget* w = new NuvWidget(0, 0, 800, 600, false, nullptr);
  w->undo_suspended = w->no_recolour = true;
  // The bytes are converted inside data, and the new length returned here is what gets inserted.
  int64_t len = w->utf2iso(data, got, true);
  if (!w->insert_string(data, (int)len) || !w->make_lines(false)) {
    fprintf(stderr, "cannot load %s\n", path);
    exit(1);
  }
  free(data);
  return w;
}

void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

namespace {

// Stays empty until bench_home succeeds; remove_tree does nothing for an empty path.
std::string home;

void remove_home() { remove_tree(home); }

}  // namespace

const std::string& bench_home() {
  if (!home.empty()) return home;
  char t[] = "/tmp/nuvk-bench-home-XXXXXX";
  // mkdtemp fills in the XXXXXX of t and creates the directory.
  if (!mkdtemp(t)) {
    perror("mkdtemp");
    exit(1);
  }
  home = t;
  NuvWidget::home_dir = strdup(t);
  atexit(remove_home);
  return home;
}

std::string english_prose(int64_t size) {
  std::ifstream in("/usr/share/dict/american-english");
  std::vector<std::string> words;
  // Only words of two or more letters a to z are kept; without the dictionary, the fallback four
  // words are used.
  for (std::string w; std::getline(in, w);)
    if (w.size() > 1 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(w);
  if (words.empty()) words = {"the", "house", "is", "red"};
  // The fixed seed makes the prose the same on every run.
  std::mt19937 rng(7);
  std::string t;
  t.reserve((size_t)size + 100);
  int in_sentence = 0;
  while ((int64_t)t.size() < size) {
    std::string w = words[rng() % words.size()];
    // Swaps the second and third letters, so "house" becomes "huose".
    if (rng() % 50 == 0 && w.size() > 3) std::swap(w[1], w[2]);   // a typo now and then
    t += w;
    // Every twelfth word ends its sentence with ".\n".
    if (++in_sentence == 12) t += ".\n", in_sentence = 0;
    else t += ' ';
  }
  return t;
}

NuvMode* builtin_mode(const char* name) {
  static bool loaded = false;
  if (!loaded) {
    // The flag is set before load_prefs, so the startup file is read once per process.
    loaded = true;
    StartupFile::exit_on_syntax = false;
    NuvMode::load_prefs(nullptr);
  }
  NuvMode* m = NuvMode::name2mode(name);
  if (!m) {
    fprintf(stderr, "no %s mode in the built-in startup file\n", name);
    exit(1);
  }
  return m;
}
