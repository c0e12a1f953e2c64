#include "core/text/fit_text.h"

#include <vector>

const char* const kEllipsis = "\xe2\x80\xa6";   // U+2026

namespace {

// The byte offsets at which the characters of a UTF-8 text start, and its length last.
std::vector<size_t> char_starts(const std::string& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); i++)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) at.push_back(i);
  at.push_back(s.size());
  return at;
}

// Keeps k characters of n: a few from the start once there is room, the rest from the end.
std::string keep(const std::string& s, const std::vector<size_t>& at, size_t k) {
  size_t n = at.size() - 1, head = k > 4 ? (k - 4) / 3 : 0, tail = k - head;
  return s.substr(0, at[head]) + kEllipsis + s.substr(at[n - tail]);
}

}  // namespace

std::string shorten_middle(const std::string& text, double width, const TextWidth& measure) {
  if (measure(text) <= width) return text;
  std::vector<size_t> at = char_starts(text);
  size_t lo = 0, hi = at.size() - 2;   // the most characters kept that fit: in [lo, hi]
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (measure(keep(text, at, mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  return keep(text, at, lo);
}

std::string fit_message(const std::string& text, double width, const TextWidth& measure) {
  double whole = measure(text);
  if (whole <= width) return text;
  size_t best = std::string::npos, best_len = 0;
  for (size_t i = 0; i < text.size();) {
    size_t e = text.find_first_of(" \t", i);
    if (e == std::string::npos) e = text.size();
    if (e - i > best_len && text.find('/', i) < e) {
      best = i;
      best_len = e - i;
    }
    i = e + 1;
  }
  std::string out = text;
  if (best != std::string::npos) {
    std::string path = text.substr(best, best_len);
    double room = width - (whole - measure(path));
    // A path cut to a few characters says nothing: the message's end goes instead.
    if (room >= measure(path.substr(0, 3) + kEllipsis + "abcde"))
      out = text.substr(0, best) + shorten_middle(path, room, measure) + text.substr(best + best_len);
    if (measure(out) <= width) return out;
  }
  std::vector<size_t> at = char_starts(out);
  size_t lo = 0, hi = at.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (measure(out.substr(0, at[mid]) + kEllipsis) <= width) lo = mid;
    else hi = mid - 1;
  }
  return out.substr(0, at[lo]) + kEllipsis;
}
