#pragma once
// Whole files as bytes, a shell command's output and hexadecimal dumps: the small readers the
// tests share, toolkit-free so that the core's tests use them too.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_bytes(const std::string& path, const std::string& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(b.data(), (std::streamsize)b.size());
}

// Output of a shell command, or "" when it failed.
inline std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? out : std::string();
}

// Two lowercase hexadecimal digits a byte.
inline std::string hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string hex(const std::string& b) { return hex((const unsigned char*)b.data(), b.size()); }
