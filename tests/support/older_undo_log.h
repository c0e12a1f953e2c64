#pragma once
#include <cstdint>
#include <string>

// Undo-log records as the older form of the log wrote them, as a server that is gone may have
// left them: every record with a full attribute stretch, zeros included.
namespace older_undo_log {

inline std::string le(uint64_t v, int n) {
  std::string b;
  for (int i = 0; i < n; i++) b += (char)(unsigned char)(v >> (8 * i));
  return b;
}

// Appends one record (attrs empty: zeros) to log.
inline void add(std::string& log, uint32_t kind, int32_t offset, const std::string& data,
                const std::string& attrs = "", bool modified = false) {
  const uint64_t at = log.size();
  log += le(kind, 4) + std::string(1, modified ? 1 : 0) + le(0, 4) + le(0, 4) + le(0, 4) +
         le((uint32_t)offset, 4) + le(0, 8) + le((uint32_t)data.size(), 4) + data;
  log += attrs.empty() ? std::string(data.size(), '\0') : attrs;
  log += le(at, 8);
}

}  // namespace older_undo_log
