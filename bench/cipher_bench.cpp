// Ciphered files on 100 MB of text: saving (AES-256-CTR, then HMAC-SHA256) and opening (the
// HMAC checked, then deciphered) against openssl doing the same steps on the same bytes in the
// same run, each reading and writing files in /tmp. The key is derived once on both sides,
// before the rounds. Each round times both sides; the counters are the medians of the
// per-round ratios (ours/openssl: below 1, ours is faster). Then opening the ciphered file in
// the editor against opening it plain.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kFileSize = 100 * 1000 * 1000;
const char* kPlain = input_file(kFileSize) ? input_file(kFileSize) : "/tmp/nuvk-bench-source-100mb.c";
const char* kSealed = "/tmp/nuvk-bench-ciphered.c";
const int kRounds = 6;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole file read with one read into room that keeps `before` free bytes ahead of it and
// the tag's room after, as loading and saving hold it; its length.
int64_t read_whole(const char* path, std::vector<unsigned char>& buf, size_t before) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  buf.resize(before + (size_t)st.st_size + ciphered_file::kRoomAfter);
  int64_t got = 0;
  while (got < st.st_size) {
    ssize_t r = read(fd, buf.data() + before + got, (size_t)(st.st_size - got));
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  return got;
}

std::string read_all(const char* path) {
  std::string s;
  FILE* f = fopen(path, "rb");
  if (!f) return s;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void write_all(const char* path, const unsigned char* p, size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f || fwrite(p, 1, n, f) != n || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(1);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string hex(const unsigned char* p, size_t n) {
  std::string h;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    h += b;
  }
  return h;
}

const char* kOursOut = "/tmp/nuvk-bench-ciphered-out";
const char* kTheirs = "/tmp/nuvk-bench-openssl-body";   // openssl's cipher text
const char* kTheirsOut = "/tmp/nuvk-bench-openssl-out";
std::string aes_hex, mac_hex, nonce_hex;                // openssl's key, from `openssl kdf`
unsigned char file_salt[crypt_key::kSaltLength];

double run(const std::string& cmd) {
  double t0 = now();
  if (system(cmd.c_str()) != 0) return -1;
  return now() - t0;
}

bool setup() {
  static int done = 0;
  if (done) return done > 0;
  done = -1;
  write_source_file(kPlain, kFileSize);
  bench_home();
  crypt_key::set_from_phrase("bench");
  std::string text = read_all(kPlain);
  std::vector<unsigned char> buf(ciphered_file::kRoomBefore + text.size() +
                                 ciphered_file::kRoomAfter);
  std::copy(text.begin(), text.end(), buf.begin() + ciphered_file::kRoomBefore);
  unsigned char* salt = file_salt;
  // The key is derived here, once: the rounds find it cached.
  int64_t n = ciphered_file::seal(buf.data(), (int64_t)text.size(), nullptr, salt);
  if (n < 0) return false;
  write_all(kSealed, buf.data(), (size_t)n);
  atexit([] {
    unlink(kSealed);
    unlink(kOursOut);
    unlink(kTheirs);
    unlink(kTheirsOut);
  });
  // openssl derives its key once too, from the same phrase and salt.
  std::string cmd = "openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt pass:bench "
                    "-kdfopt hexsalt:" + hex(salt, crypt_key::kSaltLength) +
                    " -kdfopt iter:" + std::to_string(ciphered_file::kIterations) + " PBKDF2";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string out;
  char line[512];
  while (fgets(line, sizeof line, p)) out += line;
  if (pclose(p) != 0) return false;
  std::string key;
  for (char c : out)
    if (isxdigit((unsigned char)c)) key += (char)tolower(c);
  if (key.size() != 128) return false;
  aes_hex = key.substr(0, 64);
  mac_hex = key.substr(64);
  nonce_hex = hex(buf.data() + 24, 16);
  done = 1;
  return true;
}

std::vector<unsigned char> work;   // kept between rounds: the allocation is not the cipher

// Reads the text, seals it with the file's salt and a fresh nonce, writes the file.
double our_save() {
  double t0 = now();
  int64_t n = read_whole(kPlain, work, (size_t)ciphered_file::kRoomBefore);
  n = ciphered_file::seal(work.data(), n, file_salt, nullptr);
  write_all(kOursOut, work.data(), (size_t)n);
  return now() - t0;
}

// Reads the file, checks it and deciphers it, writes the text.
double our_open() {
  double t0 = now();
  int64_t n = read_whole(kSealed, work, 0);
  n = ciphered_file::open_sealed(work.data(), n, nullptr);
  if (n < 0) return -1;
  write_all(kOursOut, work.data(), (size_t)n);
  return now() - t0;
}

double their_save() {
  return run("openssl enc -aes-256-ctr -K " + aes_hex + " -iv " + nonce_hex + " -in " + kPlain +
             " -out " + kTheirs + " && openssl dgst -sha256 -mac HMAC -macopt hexkey:" + mac_hex +
             " -binary " + kTheirs + " > /dev/null");
}

double their_open() {
  return run("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + mac_hex + " -binary " + kTheirs +
             " > /dev/null && openssl enc -d -aes-256-ctr -K " + aes_hex + " -iv " + nonce_hex +
             " -in " + kTheirs + " -out " + kTheirsOut);
}

double open_file(const char* path) {
  NuvWidget* w = new NuvWidget(0, 0, 800, 600, false, nullptr);
  double t0 = now();
  bool ok = w->load_file(path);
  double s = now() - t0;
  delete w;
  return ok ? s : -1;
}

void BM_CipherAgainstOpenssl(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("setup failed (no openssl kdf?)");
    return;
  }
  std::vector<double> save, open, ours_save, ours_open;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; r++) {
      double o = our_save(), p = their_save();
      double od = our_open(), pd = their_open();
      if (o < 0 || p < 0 || od < 0 || pd < 0) {
        state.SkipWithError("a side failed");
        return;
      }
      save.push_back(o / p);
      open.push_back(od / pd);
      ours_save.push_back(kFileSize / o / 1e6);
      ours_open.push_back(kFileSize / od / 1e6);
    }
  }
  state.counters["save_MB_s"] = median(ours_save);
  state.counters["open_MB_s"] = median(ours_open);
  state.counters["save_over_openssl"] = median(save);
  state.counters["open_over_openssl"] = median(open);
}
BENCHMARK(BM_CipherAgainstOpenssl)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenCipheredAgainstPlain(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("setup failed");
    return;
  }
  std::vector<double> ratio;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; r++) {
      // Alternately first: the first open of a round may pay for memory the second reuses.
      double plain, sealed;
      if (r % 2) {
        plain = open_file(kPlain);
        sealed = open_file(kSealed);
      } else {
        sealed = open_file(kSealed);
        plain = open_file(kPlain);
      }
      if (plain < 0 || sealed < 0) {
        state.SkipWithError("a load failed");
        return;
      }
      ratio.push_back(sealed / plain);
    }
  }
  state.counters["ciphered_over_plain"] = median(ratio);
}
BENCHMARK(BM_OpenCipheredAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
