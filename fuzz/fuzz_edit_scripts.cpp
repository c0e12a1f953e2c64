// Any bytes as an edit script applied to a small text: never a crash or an overflow, and a
// result that is not refused has the size the script's header announces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/compare/line_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char old_text[] = "a\nbb\nccc\n\ndddd\ne";
  Buffer old_buffer;
  old_buffer.init_copy(old_text, (int)strlen(old_text));
  FILE* f = fmemopen(const_cast<uint8_t*>(size ? data : (const uint8_t*)""), size ? size : 1, "rb");
  if (!f) return 0;
  unsigned char* out = nullptr;
  int n = old_buffer.apply_script(f, out);
  fclose(f);
  if (n < 0 && out) abort();
  if (n >= 0) {
    long long lines = 0, bytes = 0;
    char head[4200] = {0};  // the header line, at most 4,095 bytes
    memcpy(head, data, size < sizeof head - 1 ? size : sizeof head - 1);
    if (sscanf(head, "%lld %lld", &lines, &bytes) != 2) abort();
    if ((long long)strlen(old_text) + bytes != n) abort();
    delete[] out;
  }
  return 0;
}
