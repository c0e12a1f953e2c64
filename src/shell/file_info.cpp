#include "shell/file_info.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "core/text/safe_write.h"

const char* file_info_path() {
  static char path[512];
  const char* home = NuvWidget::home_dir ? NuvWidget::home_dir : getenv("HOME");
  if (!home || !*home ||
      snprintf(path, sizeof path, "%s/%s", home, "._nuvk_file_info") >= (int)sizeof path)
    path[0] = 0;
  return path;
}

bool find_file_info(const char* path, FileInfoRecord& rec, int64_t now) {
  const char* info = file_info_path();
  if (!path || !*path || !*info) return false;
  std::vector<FileInfoRecord> records = sorted_file_info(false);
  bool found = false;
  for (const FileInfoRecord& r : records) {
    if (strcmp(r.path, path) == 0) {
      rec = r;
      found = true;
      break;
    }
  }
  return found && now - rec.time < (int64_t)rec.days * 86400;
}

int info_days(const char* abs_path) {
  const char* option = NuvEdit::info_path;
  if (!option || !*option) return NuvEdit::info_delay;
  // Entries PREFIX(DAYS) separated by ':'; the prefix is compared with the absolute path, never
  // with the "~" form of the directory.
  const char* p = option;
  while (*p) {
    const char* end = strchr(p, ':');
    if (!end) end = p + strlen(p);
    const char* open = static_cast<const char*>(memchr(p, '(', end - p));
    const char* close = open ? static_cast<const char*>(memchr(open, ')', end - open)) : nullptr;
    if (!open || !close) {
      fputs("Bad syntax for \"info_path\"\n", stderr);
      return -1;
    }
    const size_t n = open - p;
    if (strncmp(abs_path, p, n) == 0) {
      int days = 0;
      for (const char* d = open + 1; d < close && *d >= '0' && *d <= '9'; d++)
        days = days < 100000 ? days * 10 + (*d - '0') : days;
      return days;
    }
    p = *end ? end + 1 : end;
  }
  return NuvEdit::info_delay;
}

// The file is shared by the normal and the debug server: every change is made under an
// exclusive lock of the file itself, every reading under a shared one.
namespace {

struct LockedInfo {
  int fd = -1;
  explicit LockedInfo(int flags, int lock) {
    const char* info = file_info_path();
    if (!*info) return;
    // A link or a FIFO planted in its place is refused: its target would take the records.
    fd = open(info, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    static bool told = false;
    if (fd < 0 && errno == ELOOP && !told) {
      told = true;
      fprintf(stderr, "nuvk: %s is a symbolic link: not used\n", info);
    }
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, lock) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  ~LockedInfo() {
    if (fd >= 0) close(fd);   // releases the lock
  }
  LockedInfo(const LockedInfo&) = delete;
  LockedInfo& operator=(const LockedInfo&) = delete;
};

// Every whole record; a torn one at the end (a write cut short) is left out.
bool read_records(int fd, std::vector<FileInfoRecord>& records) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const size_t count = (size_t)st.st_size / sizeof(FileInfoRecord);
  records.resize(count);
  size_t want = count * sizeof(FileInfoRecord), got = 0;
  char* to = reinterpret_cast<char*>(records.data());
  while (got < want) {
    ssize_t n = pread(fd, to + got, want - got, (off_t)got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  records.resize(got / sizeof(FileInfoRecord));
  for (FileInfoRecord& r : records) r.path[sizeof r.path - 1] = 0;
  return true;
}

bool write_all(int fd, const void* data, size_t size, off_t at) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, from, size, at);
    if (n <= 0) return false;
    from += n;
    size -= (size_t)n;
    at += n;
  }
  return true;
}

}  // namespace

bool write_file_info(const FileInfoRecord& rec) {
  LockedInfo f(O_RDWR | O_CREAT, LOCK_EX);
  if (f.fd < 0) return false;
  std::vector<FileInfoRecord> records;
  if (!read_records(f.fd, records)) return false;
  size_t at = 0;
  while (at < records.size() && strcmp(records[at].path, rec.path) != 0) at++;
  // Not found: past the last whole record, so a torn one is overwritten and the size made
  // whole again.
  const off_t offset = (off_t)(at * sizeof rec);
  if (!write_all(f.fd, &rec, sizeof rec, offset)) return false;
  if (at == records.size() && ftruncate(f.fd, offset + (off_t)sizeof rec) != 0) return false;
  return true;
}

// Kept: records whose file exists and whose days have not run out. The file is replaced
// whole (temporary, sync, rename) while the lock keeps the other server out; none kept, it
// goes.
void purge_file_info() {
  LockedInfo f(O_RDWR, LOCK_EX);
  if (f.fd < 0) return;
  std::vector<FileInfoRecord> records, kept;
  if (!read_records(f.fd, records)) return;
  const int64_t now = (int64_t)time(nullptr);
  for (const FileInfoRecord& r : records)
    if (now - r.time < (int64_t)r.days * 86400 && access(r.path, F_OK) == 0) kept.push_back(r);
  const char* info = file_info_path();
  if (kept.empty()) {
    unlink(info);
    return;
  }
  struct stat st;
  if (kept.size() == records.size() && fstat(f.fd, &st) == 0 &&
      (size_t)st.st_size == records.size() * sizeof(FileInfoRecord))
    return;
  SafeWrite out;
  if (!out.begin(info, 0600, nullptr)) return;
  if (fwrite(kept.data(), sizeof(FileInfoRecord), kept.size(), out.fp) != kept.size()) return;
  out.commit(info);
}

std::vector<FileInfoRecord> sorted_file_info(bool newest_first) {
  std::vector<FileInfoRecord> records;
  LockedInfo f(O_RDONLY, LOCK_SH);
  if (f.fd < 0 || !read_records(f.fd, records)) return {};
  std::stable_sort(records.begin(), records.end(),
                   [newest_first](const FileInfoRecord& a, const FileInfoRecord& b) {
                     return newest_first ? a.time > b.time : a.time < b.time;
                   });
  return records;
}

void format_age(int64_t age, char* out, size_t size) {
  if (age < 0) age = 0;
  const int h = (int)(age % 86400 / 3600), m = (int)(age % 3600 / 60), s = (int)(age % 60);
  if (age < 86400)
    snprintf(out, size, "    %2.2d:%2.2d:%2.2d", h, m, s);
  else
    snprintf(out, size, "%d d %2.2d:%2.2d:%2.2d", (int)(age / 86400), h, m, s);
}

int show_file_info(bool newest_first) {
  const std::vector<FileInfoRecord> records = sorted_file_info(newest_first);
  if (records.empty()) return 0;
  const int64_t now = (int64_t)time(nullptr);
  fputs("Edited since\tFile\n", stderr);
  for (const FileInfoRecord& r : records) {
    char age[64];
    format_age(now - r.time, age, sizeof age);
    fprintf(stderr, "%s\t%s\n", age, r.path);
  }
  return 0;
}

void NuvWidget::store_info() {
  if (!file_name || !*file_name || monoline) return;
  const char* abs = Query::abspath(nullptr, file_name);
  if (!*abs) return;
  const int days = info_days(abs);
  if (days <= 0) return;
  FileInfoRecord rec;
  memset(&rec, 0, sizeof rec);
  snprintf(rec.path, sizeof rec.path, "%s", abs);
  if (!edit || !edit->placement(rec.x, rec.y, rec.columns, rec.lines)) {
    rec.columns = NuvEdit::def_ncol;
    rec.lines = NuvEdit::def_nlin;
  }
  rec.position = point - buf_start;
  rec.mark = mark() ? mark() - buf_start : 0;
  rec.vshift = top_line;
  rec.time = (int32_t)time(nullptr);
  rec.days = days;
  // Like a missing file, a failed write only loses the place: nothing is said (the window is
  // going away).
  write_file_info(rec);
}
