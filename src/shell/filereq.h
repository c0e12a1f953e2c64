#pragma once
#include <cstdint>

// One file of a client request, sent as is on the socket: its layout is the wire format.
struct Filereq {
  char path[256];     // absolute path, NUL-terminated; empty: no file
  int32_t x;          // 0 unset, X + 1 for +X, -(X + 1) for -X
  int32_t y;
  int32_t columns;    // -1 unset
  int32_t lines;      // -1 unset
  char search[64];    // string to go to after loading; empty: none
};
static_assert(sizeof(Filereq) == 336, "Filereq is a wire record of 336 bytes");

// Names on the server's own command line.
constexpr int kMaxFiles = 64;
// Records one client request may carry: far beyond any command line, a bound on what a local
// client can make the server hold.
constexpr int kMaxRequestFiles = 1 << 17;

// The state a record starts in: no place, no size, no search.
inline void reset_filereq(Filereq& r) {
  r.path[0] = 0;
  r.x = 0;
  r.y = 0;
  r.columns = -1;
  r.lines = -1;
  r.search[0] = 0;
}
