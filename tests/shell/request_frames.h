#pragma once
// Requests as a client sends them, built byte by byte without the client's code: shared by the
// request-reading tests and the tests of the socket callback.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/filereq.h"
#include "socket_test_support.h"

inline Filereq make_record(const char* path, const char* search = "") {
  Filereq r;
  memset(&r, 0, sizeof r);
  reset_filereq(r);
  snprintf(r.path, sizeof r.path, "%s", path);
  snprintf(r.search, sizeof r.search, "%s", search);
  return r;
}

inline std::string path_bytes(const std::string& p) { return p + std::string(512 - p.size(), '\0'); }

inline std::string records_frame(const std::vector<Filereq>& recs) {
  return frame(recs.data(), recs.size() * sizeof(Filereq));
}

// Frames 1 to 3 of a request that is not a quit and has no comparison.
inline std::string head(int32_t pid = -1) { return frame_i32(pid) + frame_u8(0) + frame_u8(0); }

inline std::string file_request(int32_t pid, const std::vector<Filereq>& recs, bool fundamental = false) {
  const int32_t n = static_cast<int32_t>(recs.size());
  return head(pid) + frame_i32(fundamental ? -n : n) + records_frame(recs);
}

inline std::string diff_request(const std::string& p1, const std::string& p2) {
  return frame_i32(-1) + frame_u8(0) + frame_u8(1) + frame(path_bytes(p1)) +
         frame(path_bytes(p2)) + frame_i32(0);
}
