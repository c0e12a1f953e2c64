#include "core/text/undo_recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/home_prefix.h"
#include "core/text/undo_files.h"
#include "core/text/whole_file.h"

namespace {

// The record layout of the undo log: a header, L data bytes, L attribute bytes unless the kind
// says they are left out, the back link.
const int kHeaderSize = 33;
const int kRecordOverhead = 41;
const uint32_t kNoAttrs = 0x100;
enum {
  kInsert = 0, kDelete = 1, kMovecur = 2, kCommand = 3, kFilename = 4, kSavedFile = 5,
  kSavedMark = 6, kClosed = 7
};

uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const unsigned char* p) {
  return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

bool pread_all(int fd, void* buf, size_t n, int64_t at) {
  unsigned char* p = (unsigned char*)buf;
  while (n > 0) {
    ssize_t k = pread(fd, p, n, (off_t)at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
    at += k;
  }
  return true;
}

std::string damaged_at(int64_t at, const char* why) {
  return "damaged at byte " + std::to_string(at) + ": " + why;
}

// The kinds of the last two records, to tell the closing of a buffer from other blocks.
struct Tail {
  int last = -1, before = -1;
  int32_t last_offset = -1, before_offset = -1;
  void push(int kind, int32_t offset) {
    before = last;
    before_offset = last_offset;
    last = kind;
    last_offset = offset;
  }
};

}  // namespace

bool replay_undo_log(const std::string& path, RecoveredLog& out) {
  out.path = path;
  const char* base = strrchr(path.c_str(), '/');
  base = base ? base + 1 : path.c_str();
  out.number = strncmp(base, "U-", 2) == 0 ? (uint32_t)strtoul(base + 2, nullptr, 10) : 0;
  out.readable = false;
  struct stat st;
  const char* why = nullptr;
  int fd = open_regular(path.c_str(), &why, &st, O_NOFOLLOW);
  if (fd < 0) {
    out.error = why;
    return false;
  }
  out.logged = st.st_mtim;
  bool ok = replay_undo_records(fd, (int64_t)st.st_size, out, nullptr);
  close(fd);
  return ok;
}

bool replay_undo_records(int fd, int64_t limit, RecoveredLog& out, std::string* attrs) {
  const int64_t size = limit;
  std::string& text = out.text;
  text.clear();
  if (attrs) attrs->clear();
  std::vector<unsigned char> data;
  std::vector<unsigned char> data_attrs;
  int64_t pos = 0;
  int records = 0;
  Tail tail;
  std::string whole;             // the text the last deletion of the whole text removed
  std::string whole_attrs;
  bool whole_modified = false;   // the buffer was modified then
  bool closed_mark = false;      // the last record is the closing of the buffer
  bool closed_mark_modified = false;
  int32_t command_offset = 0;
  bool ok = true;
  while (pos < size) {
    unsigned char h[kHeaderSize];
    if (pos + kRecordOverhead > size) break;   // cut short by the end of the server
    if (!pread_all(fd, h, sizeof h, pos)) {
      out.error = strerror(errno ? errno : EIO);
      ok = false;
      break;
    }
    const uint32_t kind = get32(h) & ~kNoAttrs;
    const bool has_attrs = !(get32(h) & kNoAttrs);
    const int32_t offset = (int32_t)get32(h + 17);
    const int32_t len = (int32_t)get32(h + 29);
    if (kind > kClosed || len < 0) {
      out.error = damaged_at(pos, "not a record");
      ok = false;
      break;
    }
    const int64_t end = pos + kRecordOverhead + (has_attrs ? 2 : 1) * (int64_t)len;
    if (end > size) break;   // the last record was being written
    unsigned char link[8];
    if (!pread_all(fd, link, 8, end - 8) || (int64_t)get64(link) != pos) {
      out.error = damaged_at(pos, "broken link");
      ok = false;
      break;
    }
    const bool text_kind = kind == kInsert || kind == kDelete || kind == kFilename || kind == kClosed;
    if (text_kind) {
      data.resize((size_t)len);
      if (len > 0 && !pread_all(fd, data.data(), (size_t)len, pos + kHeaderSize)) {
        out.error = strerror(errno ? errno : EIO);
        ok = false;
        break;
      }
    }
    const bool with_attrs = attrs && has_attrs && kind == kInsert && len > 0;
    if (with_attrs) {
      data_attrs.resize((size_t)len);
      if (!pread_all(fd, data_attrs.data(), (size_t)len, pos + kHeaderSize + len)) {
        out.error = strerror(errno ? errno : EIO);
        ok = false;
        break;
      }
      for (unsigned char& a : data_attrs) a = kept_undo_attr(a);   // an older log has them all
    }
    const int64_t length = (int64_t)text.size();
    closed_mark = false;
    switch (kind) {
      case kInsert:
        if (offset < 0 || offset > length) {
          out.error = damaged_at(pos, "insertion outside the text");
          ok = false;
          break;
        }
        if (len > 0) text.insert((size_t)offset, (const char*)data.data(), (size_t)len);
        if (attrs && len > 0) {
          if (with_attrs) attrs->insert((size_t)offset, (const char*)data_attrs.data(), (size_t)len);
          else attrs->insert((size_t)offset, (size_t)len, '\0');
        }
        out.cursor = offset + (int64_t)len;
        out.saved_last = false;
        break;
      case kDelete:
        // The deleted bytes are logged: they must be the ones the replay has there.
        if (offset < 0 || offset + (int64_t)len > length ||
            (len > 0 && text.compare((size_t)offset, (size_t)len, (const char*)data.data(),
                                     (size_t)len) != 0)) {
          out.error = damaged_at(pos, "deletion that does not match the text");
          ok = false;
          break;
        }
        if (offset == 0 && len == length) {
          // The whole text: kept aside, for a closing block that may follow.
          whole.swap(text);
          text.clear();
          if (attrs) {
            whole_attrs.swap(*attrs);
            attrs->clear();
          }
          whole_modified = h[4] != 0;
        } else {
          text.erase((size_t)offset, (size_t)len);
          if (attrs) attrs->erase((size_t)offset, (size_t)len);
        }
        out.cursor = offset;
        out.saved_last = false;
        break;
      case kFilename:
      case kClosed:
        if (len > 0 && memchr(data.data(), 0, (size_t)len)) {
          out.error = damaged_at(pos, "file name holding a zero byte");
          ok = false;
          break;
        }
        out.file_name.assign(len > 0 ? (const char*)data.data() : "", (size_t)len);
        out.cursor = offset;
        if (kind == kClosed) {
          closed_mark = true;
          closed_mark_modified = h[4] != 0;
        }
        break;
      case kMovecur:
        // Written at the end of a file load: the text is the file's.
        out.saved_last = true;
        out.cursor = offset;
        break;
      case kCommand:
        out.cursor = offset;
        command_offset = offset;
        break;
      case kSavedFile:
      case kSavedMark:
        // What the file held before, or where the log holds it; the file is left alone. The
        // text now is the file's.
        out.saved_last = true;
        break;
    }
    if (!ok) break;
    tail.push((int)kind, offset);
    records++;
    pos = end;
  }
  if (ok && records == 0 && size > 0) {
    out.error = damaged_at(0, "not a record");
    ok = false;
  }
  if (!ok) return false;
  if (out.cursor < 0 || out.cursor > (int64_t)out.text.size()) out.cursor = 0;
  // The closing of a buffer logs its name in a closing record, the text staying what the
  // records before give. Logs of an older kind delete the whole text and then log the name,
  // or "Untitled-%d" for a buffer without one. A buffer closed modified (a quit that could not
  // keep its text elsewhere) gives back the text it had then.
  const bool old_close = tail.last == kFilename && tail.before == kDelete &&
                         tail.before_offset == 0 && text.empty() && !out.file_name.empty();
  out.closed = (closed_mark || old_close) && !out.file_name.empty();
  if (out.closed) {
    if (old_close) {
      out.closed_modified = whole_modified;
      text.swap(whole);
      if (attrs) attrs->swap(whole_attrs);
    } else {
      out.closed_modified = closed_mark_modified;
    }
    out.cursor = command_offset >= 0 && command_offset <= (int64_t)text.size() ? command_offset : 0;
    if (out.file_name.compare(0, 9, "Untitled-") == 0 && out.file_name.find('/') == std::string::npos)
      out.file_name.clear();
  }
  out.readable = true;
  return true;
}

std::vector<RecoveredLog> recoverable_undo_logs(const char* dir) {
  std::vector<RecoveredLog> logs;
  for (const std::string& path : foreign_undo_logs(dir)) {
    RecoveredLog log;
    bool ok = replay_undo_log(path, log);
    struct stat st;
    bool empty = lstat(path.c_str(), &st) == 0 && st.st_size == 0;
    if (empty || (ok && log.closed && !log.closed_modified)) continue;
    logs.push_back(std::move(log));
  }
  std::sort(logs.begin(), logs.end(), [](const RecoveredLog& a, const RecoveredLog& b) {
    if (a.logged.tv_sec != b.logged.tv_sec) return a.logged.tv_sec > b.logged.tv_sec;
    if (a.logged.tv_nsec != b.logged.tv_nsec) return a.logged.tv_nsec > b.logged.tv_nsec;
    return a.number > b.number;
  });
  return logs;
}

DiskState disk_state(const RecoveredLog& log) {
  if (log.file_name.empty()) return DiskState::kNoFile;
  struct stat st;
  if (stat(log.file_name.c_str(), &st) != 0) return DiskState::kMissing;
  // A save writes its record first and the file just after; a later time then is the save's.
  const int64_t slack_ns = log.saved_last ? 2000000000LL : 0;
  const int64_t file_ns = (int64_t)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  const int64_t log_ns = (int64_t)log.logged.tv_sec * 1000000000LL + log.logged.tv_nsec;
  return file_ns > log_ns + slack_ns ? DiskState::kChanged : DiskState::kUnchanged;
}

std::string describe_recovered(const RecoveredLog& log) {
  const char* base = strrchr(log.path.c_str(), '/');
  base = base ? base + 1 : log.path.c_str();
  if (!log.readable) return std::string("unreadable ") + base + ": " + log.error;
  char when[32] = "";
  struct tm tm;
  time_t t = log.logged.tv_sec;
  if (localtime_r(&t, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  const char* state = "";
  switch (disk_state(log)) {
    case DiskState::kNoFile: state = "no file"; break;
    case DiskState::kUnchanged: state = "file unchanged"; break;
    case DiskState::kChanged: state = "file changed since"; break;
    case DiskState::kMissing: state = "file not on disk"; break;
  }
  std::string closed = log.closed ? std::string("closed, ") + state : state;
  state = closed.c_str();
  std::string name;
  if (log.file_name.empty()) {
    name = "Untitled-" + std::to_string(log.number);
  } else {
    size_t n = home_prefix(log.file_name.c_str());
    name = n > 0 ? "~" + log.file_name.substr(n) : log.file_name;
  }
  char line[128];
  snprintf(line, sizeof line, "%s  %lld bytes  %s  ", when, (long long)log.text.size(), state);
  return line + name;
}
