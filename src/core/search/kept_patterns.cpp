#include "core/search/kept_patterns.h"

#include <string>

namespace kept_patterns {

namespace {

std::string plain[kSlots];   // the last value of each slot set from a plain buffer

}  // namespace

void note(Slot slot, const char* value, bool secret) {
  if (!secret && slot >= 0 && slot < kSlots) plain[slot] = value ? value : "";
}

const char* to_write(Slot slot, const char* current) {
  if (slot < 0 || slot >= kSlots) return "";
  // A value typed in plain elsewhere too reveals nothing new.
  if (current && plain[slot] == current) return current;
  return plain[slot].c_str();
}

void reset() {
  for (std::string& s : plain) s.clear();
}

}  // namespace kept_patterns
