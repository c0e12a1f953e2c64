/*
 * Builds, checks and rewrites version files with this layout: a header line giving the offset of
 * the newest record, then one block per version, oldest first, then a count line and an index of
 * record offsets and version numbers. Number lines are a fixed 16 bytes wide, so a header or link
 * can be rewritten in place without moving any other offset. parse validates each offset once and
 * records where each record line ends. content, verify, append and roll_back then trust those
 * numbers without checking them again, so they need a successful parse first. append and roll_back
 * build a new file in out and leave this object describing the old bytes.
 */
#include "core/projects/version_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/compare/line_buffer.h"
#include "core/compare/myers.h"
#include "core/projects/project.h"

namespace {

// The longest record line, with four maximal numbers, takes 73 characters, which fits both this
// buffer and the 80-character bound of line_at.
std::string record_line(uint32_t version, const VersionTimes& t) {
  char buf[96];
  snprintf(buf, sizeof buf, "%u %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", version, t.access,
           t.modify, t.change);
  return buf;
}

// An offset wider than 8 digits or a version wider than 6 just widens the line, since parse
// accepts any width.
std::string index_line(uint64_t offset, uint32_t version) {
  char buf[64];
  snprintf(buf, sizeof buf, "%-8" PRIu64 " %-6u\n", offset, version);
  return buf;
}

// The line at pos (without its newline) and the offset after it; false past the end or when
// the line is unreasonably long.
bool line_at(const std::string& s, uint64_t pos, std::string& line, uint64_t& next) {
  if (pos >= s.size()) return false;
  size_t nl = s.find('\n', pos);
  if (nl == std::string::npos || nl - pos > 80) return false;
  line.assign(s, pos, nl - pos);
  next = nl + 1;
  return true;
}

// A line holding one unsigned number, blanks after it.
bool number_at(const std::string& s, uint64_t pos, uint64_t& value, uint64_t& next) {
  std::string line;
  if (!line_at(s, pos, line, next)) return false;
  const char* p = line.c_str();
  // A leading digit is required because strtoull would also accept blanks and a sign; errno
  // catches a value past 64 bits.
  if (*p < '0' || *p > '9') return false;
  char* end;
  errno = 0;
  value = strtoull(p, &end, 10);
  if (errno) return false;
  while (*end == ' ') end++;
  return *end == 0;
}

}  // namespace

std::string number_line(uint64_t n) {
  char buf[40];
  // number_line(16) is "16", thirteen spaces and a newline, which makes 16 bytes, as any number of
  // up to 15 digits does.
  snprintf(buf, sizeof buf, "%-15" PRIu64 "\n", n);
  return buf;
}

std::string VersionFile::create(const std::string& content, bool binary, uint32_t version,
                                const VersionTimes& times) {
  // The header points at the record written right after it, at offset 16. A binary file also gets
  // a link line of 0 after its newest record, which append later overwrites with the next record's
  // offset.
  std::string out = number_line(16);
  out += record_line(version, times);
  if (binary) out += number_line(0);
  out += number_line(content.size());
  out += content;
  out += number_line(1);
  out += index_line(16, version);
  return out;
}

bool VersionFile::parse(std::string bytes, bool binary, std::string& error) {
  bytes_ = std::move(bytes);
  binary_ = binary;
  blocks_.clear();
  after_record_.clear();
  error = "format error";
  uint64_t newest, pos;
  if (!number_at(bytes_, 0, newest, pos) || pos != 16) return false;
  std::string line;
  uint64_t after;
  if (newest < 16 || !line_at(bytes_, newest, line, after)) return false;
  if (binary_) {
    uint64_t link;
    // The link of the newest binary block is only a placeholder, so it is read but its value is
    // not checked.
    if (!number_at(bytes_, after, link, after)) return false;
  }
  if (!number_at(bytes_, after, newest_size_, newest_content_)) return false;
  if (newest_size_ > bytes_.size() - newest_content_) return false;
  index_start_ = newest_content_ + newest_size_;
  uint64_t count;
  if (!number_at(bytes_, index_start_, count, pos)) return false;
  // An index line takes at least 4 bytes ("0 0\n"), so a larger count cannot fit in the bytes left
  // and is refused before the loop.
  if (count == 0 || count > (bytes_.size() - pos) / 4) return false;
  for (uint64_t k = 0; k < count; k++) {
    if (!line_at(bytes_, pos, line, pos)) return false;
    unsigned long long off;
    unsigned v;
    int used = -1;
    if (sscanf(line.c_str(), "%llu %u %n", &off, &v, &used) != 2 || used != (int)line.size())
      return false;
    Block b;
    b.record = off;
    b.version = v;
    // Oldest first: offsets and numbers grow, and the last block is the newest.
    if (!blocks_.empty() && (off <= blocks_.back().record || v <= blocks_.back().version))
      return false;
    blocks_.push_back(b);
  }
  if (blocks_.back().record != newest || blocks_.front().record < 16) return false;
  // Blocks are checked oldest first, so after_record_ ends up indexed like blocks_.
  for (size_t i = 0; i < blocks_.size(); i++)
    if (!parse_block(i, error)) return false;
  error.clear();
  return true;
}

bool VersionFile::parse_block(size_t i, std::string& error) {
  error = "format error";
  Block& b = blocks_[i];
  std::string line;
  uint64_t after;
  if (!line_at(bytes_, b.record, line, after)) return false;
  unsigned v;
  unsigned long long at, mt, ct;
  int used = -1;
  // There is no blank before %n, so trailing blanks on a record line leave used short and the line
  // fails.
  if (sscanf(line.c_str(), "%u %llu %llu %llu%n", &v, &at, &mt, &ct, &used) != 4 ||
      used != (int)line.size() || v != b.version)
    return false;
  b.times = {at, mt, ct};
  after_record_.push_back(after);
  if (i + 1 == blocks_.size()) return true;
  // An older block names the next newer record, which must lie after it.
  uint64_t link, next;
  if (!number_at(bytes_, after, link, next) || link != blocks_[i + 1].record) return false;
  if (binary_) {
    uint64_t size, content;
    if (!number_at(bytes_, next, size, content)) return false;
    // An older binary block holds a size line and its whole content, and that content must end
    // before the next record.
    if (size > blocks_[i + 1].record || content + size > blocks_[i + 1].record) return false;
  } else if (next > blocks_[i + 1].record) {
    return false;
  }
  return true;
}

int VersionFile::block_for(uint32_t v) const {
  for (int i = (int)blocks_.size() - 1; i >= 0; i--)
    if (blocks_[i].version <= v) return i;
  return -1;
}

bool VersionFile::content(int i, std::string& out) const {
  if (i < 0 || i >= (int)blocks_.size()) return false;
  // Binary versions and the newest text are stored whole. number_at results are not rechecked here
  // because parse already validated these lines.
  if (binary_ || i + 1 == (int)blocks_.size()) {
    uint64_t size = newest_size_, start = newest_content_, pos;
    if (i + 1 != (int)blocks_.size()) {
      uint64_t link;
      number_at(bytes_, after_record_[i], link, pos);
      number_at(bytes_, pos, size, start);
    }
    out.assign(bytes_, start, size);
    return true;
  }
  // Each older block's script turns the next newer content into its own; the texts between
  // are never put together.
  LinePieces text;
  text.assign(reinterpret_cast<const unsigned char*>(bytes_.data()) + newest_content_,
              newest_size_);
  // For example, with four blocks, block 1 is the newest text with the script of block 2 and then
  // that of block 1 applied; each script ends where the next record begins.
  for (int k = (int)blocks_.size() - 2; k >= i; k--) {
    uint64_t link, script;
    number_at(bytes_, after_record_[k], link, script);
    if (!text.apply_script(reinterpret_cast<const unsigned char*>(bytes_.data()) + script,
                           blocks_[k + 1].record - script))
      return false;
  }
  out = text.text();
  return true;
}

bool VersionFile::verify(std::vector<uint64_t>* digests) const {
  if (blocks_.empty()) return false;
  auto digest = [](const std::string& s) {
    return content_hash(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  std::vector<uint64_t> list(blocks_.size());
  std::string one;
  if (binary_) {
    for (size_t i = 0; i < blocks_.size(); i++) {
      if (!content((int)i, one)) return false;
      list[i] = digest(one);
    }
  } else {
    // One walk down the scripts, rather than one per version.
    LinePieces text;
    text.assign(reinterpret_cast<const unsigned char*>(bytes_.data()) + newest_content_,
                newest_size_);
    list.back() = digest(text.text());
    for (int k = (int)blocks_.size() - 2; k >= 0; k--) {
      uint64_t link, script;
      number_at(bytes_, after_record_[k], link, script);
      if (!text.apply_script(reinterpret_cast<const unsigned char*>(bytes_.data()) + script,
                             blocks_[k + 1].record - script))
        return false;
      // The walk goes newest first while list stays indexed oldest first.
      list[k] = digest(text.text());
    }
  }
  if (digests) *digests = std::move(list);
  return true;
}

bool VersionFile::append(const std::string& content, uint32_t version, const VersionTimes& times,
                         std::string& out) const {
  if (blocks_.empty()) return false;
  const size_t last = blocks_.size() - 1;
  std::string tail;   // from the new block's record on
  uint64_t offset;
  if (binary_) {
    // The old binary blocks stay as they are, and the new record takes the place of the index. The
    // placeholder link after the old newest record becomes the new record's offset, in the same 16
    // bytes.
    out.assign(bytes_, 0, index_start_);
    offset = index_start_;
    out.replace(after_record_[last], 16, number_line(offset));
  } else {
    // The old newest content gives way to the script that rebuilds it from the new one.
    if (content.size() > (size_t)INT32_MAX - 1 || newest_size_ > (uint64_t)INT32_MAX - 1)
      return false;
    Buffer now, before;
    now.init_copy(content.data(), (int)content.size());
    before.init_copy(bytes_.data() + newest_content_, (int)newest_size_);
    Myers diff(now, before, true);
    diff.process(false);
    // The library allocates the stream's buffer, which stays valid after fclose and is freed on
    // both paths.
    char* script = nullptr;
    size_t script_len = 0;
    FILE* f = open_memstream(&script, &script_len);
    if (!f) return false;
    bool ok = diff.print_script(f);
    if (fclose(f) != 0) ok = false;
    if (!ok) {
      free(script);
      return false;
    }
    // Everything from the old newest size line on is replaced by a link line, the script and the
    // new record. For example, if the old record ends at 500 and the script is 120 bytes, the link
    // spans 500 to 516, the script 516 to 636, and the new record starts at 636.
    out.assign(bytes_, 0, after_record_[last]);
    offset = after_record_[last] + 16 + script_len;
    out += number_line(offset);
    out.append(script, script_len);
    free(script);
  }
  out.replace(0, 16, number_line(offset));
  out += record_line(version, times);
  if (binary_) out += number_line(0);
  out += number_line(content.size());
  out += content;
  // The index is written again in full, with every old block plus the new one.
  out += number_line(blocks_.size() + 1);
  for (const Block& b : blocks_) out += index_line(b.record, b.version);
  out += index_line(offset, version);
  return true;
}

bool VersionFile::roll_back(uint32_t max_version, std::string& out) const {
  int i = block_for(max_version);
  if (i < 0 || i + 1 == (int)blocks_.size()) return false;
  std::string kept;
  if (!content(i, kept)) return false;
  // Blocks before i stay untouched, and block i keeps its record line but stores its content whole
  // as the newest. The link of block i-1 still names block i's record, which has not moved.
  out.assign(bytes_, 0, after_record_[i]);
  out.replace(0, 16, number_line(blocks_[i].record));
  // The newest binary block gets a placeholder link of 0 again.
  if (binary_) out += number_line(0);
  out += number_line(kept.size());
  out += kept;
  out += number_line(i + 1);
  for (int k = 0; k <= i; k++) out += index_line(blocks_[k].record, blocks_[k].version);
  return true;
}
