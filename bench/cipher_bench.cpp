// Ciphered files on 100 MB of text: the AES-256 stream against `openssl enc -aes-256-ecb` on
// the same bytes in the same run (each reads the file and writes /dev/null), and opening the
// ciphered file against opening it plain. Each round times both sides; the counters are the
// medians of the per-round ratios (above 1: ours is faster; for the open: ciphered/plain time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cipher/aes_stream.h"
#include "cipher/ciphered_file.h"
#include "cipher/crypt_key.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kFileSize = 100 * 1000 * 1000;
const char* kPlain = input_file(kFileSize) ? input_file(kFileSize) : "/tmp/nuvk-bench-source-100mb.c";
const char* kSealed = "/tmp/nuvk-bench-ciphered.c";
const char* kBody = "/tmp/nuvk-bench-ciphered-body";   // blocks only, for openssl -d
const int kRounds = 6;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole file read with one read into room that keeps `before` free bytes ahead of it and
// 16 after, as loading and saving hold it; its length.
int64_t read_whole(const char* path, std::vector<unsigned char>& buf, size_t before) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  buf.resize(before + (size_t)st.st_size + 16);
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

std::vector<unsigned char> key() {
  return std::vector<unsigned char>(crypt_key::bytes(), crypt_key::bytes() + crypt_key::kKeyLength);
}

std::string key_hex(const std::string& salt) {
  std::string h;
  char b[3];
  for (int i = 0; i < crypt_key::kKeyLength; i++) {
    snprintf(b, sizeof b, "%02x", crypt_key::bytes()[i]);
    h += b;
  }
  for (unsigned char c : salt) {
    snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

double run_openssl(const std::string& args) {
  std::string cmd = "openssl enc -aes-256-ecb -nopad " + args + " > /dev/null";
  double t0 = now();
  if (system(cmd.c_str()) != 0) return -1;
  return now() - t0;
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  write_source_file(kPlain, kFileSize);
  bench_home();
  crypt_key::set_from_phrase("bench");
  std::string text = read_all(kPlain);
  std::vector<unsigned char> buf(24 + text.size() + 16);
  std::copy(text.begin(), text.end(), buf.begin() + 24);
  int64_t n = ciphered_file::encipher(ciphered_file::kAes, buf.data(), (int64_t)text.size(),
                                      crypt_key::bytes());
  write_all(kSealed, buf.data(), (size_t)n);
  write_all(kBody, buf.data() + 24, (size_t)n - 24);
  atexit([] {
    unlink(kSealed);
    unlink(kBody);
  });
}

// Reads the file, ciphers it with a fresh salt, writes it to /dev/null.
std::vector<unsigned char> work;   // kept between rounds: the allocation is not the cipher

double our_encrypt() {
  double t0 = now();
  const size_t before = (size_t)ciphered_file::room_before(ciphered_file::kAes);
  int64_t n = read_whole(kPlain, work, before);
  n = ciphered_file::encipher(ciphered_file::kAes, work.data(), n, crypt_key::bytes());
  write_all("/dev/null", work.data(), (size_t)n);
  return now() - t0;
}

double our_decrypt() {
  double t0 = now();
  int64_t n = read_whole(kSealed, work, 0);
  n = ciphered_file::decipher(work.data(), n, crypt_key::bytes());
  write_all("/dev/null", work.data(), (size_t)n);
  return now() - t0;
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
  setup();
  std::string salt = read_all(kSealed).substr(4, 19);
  std::string enc_args = "-K " + key_hex(salt) + " -in " + kPlain;
  std::string dec_args = "-d -K " + key_hex(salt) + " -in " + kBody;
  std::vector<double> enc, dec, ours_enc, ours_dec;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; r++) {
      double o = our_encrypt(), p = run_openssl(enc_args);
      double od = our_decrypt(), pd = run_openssl(dec_args);
      if (p < 0 || pd < 0) {
        state.SkipWithError("openssl failed");
        return;
      }
      enc.push_back(p / o);
      dec.push_back(pd / od);
      ours_enc.push_back(kFileSize / o / 1e6);
      ours_dec.push_back(kFileSize / od / 1e6);
    }
  }
  state.counters["encrypt_MB_s"] = median(ours_enc);
  state.counters["decrypt_MB_s"] = median(ours_dec);
  state.counters["encrypt_vs_openssl"] = median(enc);
  state.counters["decrypt_vs_openssl"] = median(dec);
}
BENCHMARK(BM_CipherAgainstOpenssl)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenCipheredAgainstPlain(benchmark::State& state) {
  setup();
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
