// The file that keeps every version of one project file: the newest whole, older text versions
// as reverse edit scripts, binary versions whole, and an index of the blocks at the end. Read
// from memory and rebuilt whole: the caller writes the new bytes by temporary and rename.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VersionTimes {
  uint64_t access = 0, modify = 0, change = 0;   // seconds
};

class VersionFile {
 public:
  struct Block {
    uint64_t record = 0;    // offset of the record line
    uint32_t version = 0;
    VersionTimes times;
  };

  // The bytes of a version file holding content as its only version.
  static std::string create(const std::string& content, bool binary, uint32_t version,
                            const VersionTimes& times);

  // Checks the layout (every offset and size against the length); false with a reason.
  // Bytes after the index are ignored.
  bool parse(std::string bytes, bool binary, std::string& error);

  const std::vector<Block>& blocks() const { return blocks_; }
  uint32_t newest_version() const { return blocks_.empty() ? 0 : blocks_.back().version; }
  const VersionTimes& newest_times() const { return blocks_.back().times; }
  // The block of the newest version not above v, -1 when every version is newer.
  int block_for(uint32_t v) const;
  // The content of block i; false when a stored script does not apply.
  bool content(int i, std::string& out) const;
  // Rebuilds every version, newest first; false when one does not come back. digests (when
  // given) receives each version's content hash, oldest first.
  bool verify(std::vector<uint64_t>* digests = nullptr) const;
  // The file with content appended as the new newest version.
  bool append(const std::string& content, uint32_t version, const VersionTimes& times,
              std::string& out) const;
  // The file without the versions above max_version; false when nothing would change or
  // no version is old enough.
  bool roll_back(uint32_t max_version, std::string& out) const;

 private:
  bool parse_block(size_t i, std::string& error);
  std::string bytes_;
  bool binary_ = false;
  std::vector<Block> blocks_;
  std::vector<uint64_t> after_record_;   // offset after each record line
  uint64_t newest_content_ = 0, newest_size_ = 0, index_start_ = 0;
};

// One of the file's fixed-width number lines ("%-15u\n").
std::string number_line(uint64_t n);
