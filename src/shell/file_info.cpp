#include "shell/file_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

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
  FILE* f = fopen(info, "rb");
  if (!f) return false;
  bool found = false;
  while (fread(&rec, sizeof rec, 1, f) == 1) {
    rec.path[sizeof rec.path - 1] = 0;
    if (strcmp(rec.path, path) == 0) {
      found = true;
      break;
    }
  }
  fclose(f);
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

bool write_file_info(const FileInfoRecord& rec) {
  const char* info = file_info_path();
  if (!*info) return false;
  FILE* f = fopen(info, "r+b");
  if (!f) f = fopen(info, "w+b");
  if (!f) return false;
  FileInfoRecord old;
  long at = 0;
  while (fread(&old, sizeof old, 1, f) == 1) {
    old.path[sizeof old.path - 1] = 0;
    if (strcmp(old.path, rec.path) == 0) break;
    at += (long)sizeof old;
  }
  // Not found: `at` is past the last whole record, so a torn one (a write cut short) is
  // overwritten rather than followed.
  bool ok = fseek(f, at, SEEK_SET) == 0 && fwrite(&rec, sizeof rec, 1, f) == 1;
  if (fclose(f) != 0) ok = false;
  return ok;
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
