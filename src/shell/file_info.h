#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One record of the file-information file "._nuvk_file_info" in the home directory: where a
// file was left when its window closed. The layout is the file format (native byte order).
struct FileInfoRecord {
  char path[512];          // absolute path, NUL-terminated
  int32_t x, y;            // window place in pixels
  int32_t columns, lines;  // size of the window's pane
  int64_t position;        // cursor offset
  int64_t mark;            // mark offset
  int32_t vshift;          // first visible line
  int32_t time;            // when written, seconds since the epoch
  int32_t days;            // how long the record stays valid
  int32_t reserved;        // written as 0, ignored
};
static_assert(sizeof(FileInfoRecord) == 560, "a file-information record is 560 bytes");

// The file's path in the home directory (a static buffer; empty without a home directory).
const char* file_info_path();
// The first record of `path`; false when there is none or it is no longer valid at `now`.
bool find_file_info(const char* path, FileInfoRecord& rec, int64_t now);
// Days a file at this absolute path is recorded for, by the option info_path (first entry
// whose prefix begins the path) or info_delay: 0 when it is never recorded, -1 when the option
// is malformed (said on standard error).
int info_days(const char* abs_path);
// Writes rec over the record of the same path, or appends it. False when the file cannot be
// opened, read or written.
bool write_file_info(const FileInfoRecord& rec);
// Every whole record, oldest first or newest first.
std::vector<FileInfoRecord> sorted_file_info(bool newest_first);
// An age in seconds as the listing shows it: "    HH:MM:SS", or "D d HH:MM:SS" from a day on.
void format_age(int64_t age, char* out, size_t size);
// The listing of -i (newest first) and -I (oldest first) on standard error: exit status.
int show_file_info(bool newest_first);
// Drops the records of files gone or days run out; none left, the file goes.
void purge_file_info();
