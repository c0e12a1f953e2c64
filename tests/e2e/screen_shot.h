#pragma once
#include <FL/Fl_PNG_Image.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

// What a tool run on the session's display wrote on its standard output; empty when it failed.
inline std::string tool_output(E2eSession& s, const std::vector<std::string>& argv) {
  std::string err;
  pid_t pid = s.spawn(argv, &err);
  if (s.wait_exit(pid, 10) != 0) return "";
  return E2eSession::read_file(err.substr(0, err.size() - 4) + ".out");
}

// A window's width as xwininfo gives it, -1 when there is no such window.
inline int window_width(E2eSession& s, const std::string& title) {
  std::string out = tool_output(s, {"/usr/bin/xwininfo", "-name", title});
  size_t at = out.find("Width:");
  return at == std::string::npos ? -1 : atoi(out.c_str() + at + 6);
}

// Pixels of a screenshot.
struct Shot {
  Fl_PNG_Image img;
  explicit Shot(const std::string& path) : img(path.c_str()) {}
  bool ok() { return img.w() > 0 && img.d() >= 3; }
  unsigned rgb(int x, int y) {
    const unsigned char* data = (const unsigned char*)img.data()[0];
    int ld = img.ld() ? img.ld() : img.w() * img.d();
    const unsigned char* p = data + y * ld + x * img.d();
    return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
  }
  static bool near(unsigned c, unsigned colour, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
      int a = (int)((c >> shift) & 0xff), b = (int)((colour >> shift) & 0xff);
      if (abs(a - b) > tolerance) return false;
    }
    return true;
  }
  // Pixels of a box whose colour is within `tolerance` of `colour` in every component.
  int count(int x, int y, int w, int h, unsigned colour, int tolerance = 0) {
    int n = 0;
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) n += near(rgb(i, j), colour, tolerance);
    return n;
  }
  // The first column from x0 to x1 holding an unbroken run of at least `run` pixels of
  // `colour` between y0 and y1: a vertical rule. -1 when there is none.
  int column_of(unsigned colour, int x0, int x1, int y0, int y1, int run) {
    if (y1 > img.h()) y1 = img.h();
    for (int x = x0; x < x1 && x < img.w(); x++) {
      int n = 0;
      for (int y = y0; y < y1; y++) {
        n = rgb(x, y) == colour ? n + 1 : 0;
        if (n >= run) return x;
      }
    }
    return -1;
  }
};
