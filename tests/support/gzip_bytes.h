#pragma once
// Gzip members made and read in memory, for the tests of gzip files.
#include <zlib.h>

#include <cstring>
#include <string>

// One gzip member of `text`.
inline std::string gzip_member(const std::string& text, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = (Bytef*)text.data();
  zs.avail_in = (uInt)text.size();
  zs.next_out = (Bytef*)&out[0];
  zs.avail_out = (uInt)out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Every member of a gzip file, inflated ("(not gzip)" for other bytes).
inline std::string gunzip_members(const std::string& gz) {
  if (gz.size() < 3 || gz.compare(0, 3, "\x1f\x8b\x08") != 0) return "(not gzip)";
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "(no inflater)";
  zs.next_in = (Bytef*)gz.data();
  zs.avail_in = (uInt)gz.size();
  std::string out, buf(1 << 20, '\0');
  for (;;) {
    zs.next_out = (Bytef*)&buf[0];
    zs.avail_out = (uInt)buf.size();
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, 0, buf.size() - zs.avail_out);
    if (rc == Z_STREAM_END && zs.avail_in > 0) inflateReset(&zs);
    else if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return out;
}
