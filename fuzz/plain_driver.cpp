// Runs a fuzz target without libFuzzer (a compiler without it): every file of the corpus
// folders and files named, then random inputs. Usage: <target> [-runs=N] [-seed=S]
// [-max_len=L] [corpus file or folder ...]. Prints how many inputs ran.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

long executions = 0;

void run(const std::string& bytes) {
  // A copy of exactly the input's size, so that the address sanitizer catches a read past it;
  // an empty input still gets a valid pointer, as libFuzzer gives.
  uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
  memcpy(copy, bytes.data(), bytes.size());
  LLVMFuzzerTestOneInput(copy, bytes.size());
  delete[] copy;
  executions++;
}

bool run_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  run(bytes);
  return true;
}

bool run_path(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return run_file(path);
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  for (const std::string& name : names)
    if (!run_path(path + "/" + name)) return false;
  return true;
}

// Random inputs lean on the bytes that matter to text: line ends, blanks, backslashes and
// Latin-1 and UTF-8 letters as well as any byte.
std::string random_input(std::mt19937_64& rng, size_t max_len) {
  static const char common[] = "\n\r\t  \\*[]-'azAZ09\xc3\xa9\xe9\xc5\x93\x1f\x8b";
  size_t len = std::uniform_int_distribution<size_t>(0, max_len)(rng);
  std::string s(len, '\0');
  for (char& c : s) {
    uint64_t r = rng();
    c = r % 3 == 0 ? (char)(r >> 8) : common[(r >> 8) % (sizeof common - 1)];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000;
  uint64_t seed = 1;
  size_t max_len = 512;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strncmp(a, "-runs=", 6) == 0) runs = atol(a + 6);
    else if (strncmp(a, "-seed=", 6) == 0) seed = strtoull(a + 6, nullptr, 10);
    else if (strncmp(a, "-max_len=", 9) == 0) max_len = (size_t)atol(a + 9);
    else if (a[0] == '-') fprintf(stderr, "ignored option: %s\n", a);
    else if (!run_path(a)) {
      fprintf(stderr, "cannot read '%s'\n", a);
      return 1;
    }
  }
  long corpus = executions;
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; i++) run(random_input(rng, max_len));
  printf("%ld executions (%ld from the corpus, %ld random)\n", executions, corpus,
         executions - corpus);
  return 0;
}
