#pragma once
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

// The way back after a server ended without quitting (kill -9, a crash, a power cut): its undo
// logs still hold every change of its buffers, so replaying one from an empty text gives the
// buffer as it was after its last record. Nothing here writes to a log or to a file.

struct RecoveredLog {
  std::string path;            // the log
  uint32_t number = 0;         // its "U-%u" number
  bool readable = false;
  std::string error;           // why it cannot be read
  std::string file_name;       // the buffer's file; empty for an untitled buffer
  std::string text;            // the text after the last record
  int64_t cursor = 0;          // where the last record left the cursor
  bool closed = false;         // it ends with the closing of its buffer; text is the one before
  bool closed_modified = false;  // the buffer was closed modified: offered like an open one
  bool saved_last = false;     // no change since the last load or save
  struct timespec logged = {};   // time of the last record
};

// The part of an attribute byte that the undo log keeps: what the text cannot give back (a
// comparison's filler lines and changed lines). Colours and underlines come from the mode
// again, and a soft break is logged as a blank.
inline unsigned char kept_undo_attr(unsigned char a) {
  const unsigned char style = a & 0x1f;
  return style == 1 || (style >= 3 && style <= 6) ? style : 0;
}

// What the disk holds now under the buffer's file name, against the time of the last record.
enum class DiskState { kNoFile, kUnchanged, kChanged, kMissing };

// Replays the records of the log open at fd that end within `limit` from an empty text; with
// `attrs`, the attributes the records carry too, byte for byte with the text (0 where none).
// The log of a live buffer is read this way to give back the text it held at a record.
bool replay_undo_records(int fd, int64_t limit, RecoveredLog& out, std::string* attrs);

// Replays the log at path from an empty text. False, with the reason in `error`, when a record
// is damaged or does not fit the text; a last record cut short (the write was interrupted) ends
// the log instead.
bool replay_undo_log(const std::string& path, RecoveredLog& out);

// The logs of dir that this process did not create and that hold a buffer: open when the
// server ended, or closed modified; unreadable ones included, so that they can be named. The
// latest first.
std::vector<RecoveredLog> recoverable_undo_logs(const char* dir);

DiskState disk_state(const RecoveredLog& log);

// One line of the list: time of the last record, size, state of the file, name.
std::string describe_recovered(const RecoveredLog& log);
