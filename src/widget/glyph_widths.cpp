/*
 * Keeps per-font width tables and two maps for multi-byte widths, the maps keyed by a table's
 * position in tables_. table() finds or makes the 256-entry table; sequence and set_sequence find
 * that position by pointer, so a pointer not in tables_ reads as kUnknown and stores nothing. Keys
 * of up to four bytes pack into one 64-bit number, longer ones into strings.
 */
#include "widget/glyph_widths.h"

#include <cstring>

GlyphWidths glyph_widths;

namespace {

// Bounds that no real session reaches; past them everything is measured again.
const size_t kMaxTables = 256;
const size_t kMaxSequences = 1 << 16;

// The index goes from bit 40, the length into bits 32-39, and the bytes into the low 32: index 2
// with bytes C3 A9 gives 2<<40 | 2<<32 | 0xA9C3.
uint64_t sequence_key(int index, const unsigned char* s, int len) {
  uint64_t k = (uint64_t)index << 40 | (uint64_t)len << 32;
  for (int i = 0; i < len && i < 4; i++) k |= (uint64_t)s[i] << (8 * i);
  return k;
}

}  // namespace

int* GlyphWidths::table(const Font& f) {
  for (auto& t : tables_)
    if (t->font == f) return t->w;
  // Past the bound, clear() drops every table and map and bumps the generation.
  if (tables_.size() >= kMaxTables) clear();
  tables_.emplace_back(new Table);
  Table& t = *tables_.back();
  t.font = f;
  for (int& w : t.w) w = kUnknown;
  return t.w;
}

int GlyphWidths::index_of(const int* table) const {
  for (size_t i = 0; i < tables_.size(); i++)
    if (tables_[i]->w == table) return (int)i;
  return -1;
}

namespace {
std::string cluster_key(int index, const unsigned char* s, int len) {
  std::string k((const char*)&index, sizeof index);
  k.append((const char*)s, (size_t)len);
  return k;
}
}  // namespace

int GlyphWidths::sequence(const int* table, const unsigned char* s, int len) const {
  int i = index_of(table);
  if (i < 0 || len < 1) return kUnknown;
  if (len > 4) {
    auto it = clusters_.find(cluster_key(i, s, len));
    return it == clusters_.end() ? kUnknown : it->second;
  }
  auto it = sequences_.find(sequence_key(i, s, len));
  return it == sequences_.end() ? kUnknown : it->second;
}

void GlyphWidths::set_sequence(const int* table, const unsigned char* s, int len, int width) {
  int i = index_of(table);
  if (i < 0 || len < 1) return;
  if (len > 4) {
    if (clusters_.size() >= kMaxSequences) clusters_.clear();
    clusters_[cluster_key(i, s, len)] = width;
    return;
  }
  if (sequences_.size() >= kMaxSequences) sequences_.clear();
  sequences_[sequence_key(i, s, len)] = width;
}

void GlyphWidths::clear() {
  tables_.clear();
  sequences_.clear();
  clusters_.clear();
  generation_++;
}
