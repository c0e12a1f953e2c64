#include "core/compare/line_transfer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/compare/side_by_side.h"
#include "core/text/buffer_view.h"
#include "core/text/text_buffer.h"

// A row of a pane is a line of its file, a filler line, or the empty place after the text. A
// line's newline is a filler too when the file's last line lacks one yet rows follow it: the
// file's bytes are the pane's without fillers, so only the last line of a file may end in one.

namespace {

enum class End { kNone, kReal, kFiller };

struct Row {
  int64_t start = 0, content_end = 0, end = 0;   // offsets in the text
  End end_kind = End::kNone;
  bool filler() const { return end_kind == End::kFiller && content_end == start; }
  bool real() const { return end > start && !filler(); }
};

Row row_of(const BufferView& v, int k) {
  Row r;
  const int64_t len = v.length();
  r.start = std::min<int64_t>(v.line_start[k] - v.buf_start, len);
  r.end = std::min<int64_t>(v.line_start[k + 1] - v.buf_start, len);
  r.content_end = r.end;
  if (r.end > r.start && v.buf_start[r.end - 1] == '\n') {
    r.content_end = r.end - 1;
    r.end_kind = v.attr_start[r.end - 1] == kFillerLine ? End::kFiller : End::kReal;
  }
  return r;
}

// The last row holding a line of the file below `before`, or -1.
int last_line_row(const BufferView& v, int before) {
  for (int k = before - 1; k >= 0; k--)
    if (row_of(v, k).real()) return k;
  return -1;
}

// An empty file counts as ending with its newline: it has no line that could lack one.
bool ends_with_newline(const BufferView& v, int last_row) {
  return last_row < 0 || row_of(v, last_row).end_kind == End::kReal;
}

struct Edit {
  int64_t at = 0, len = 0;   // the bytes replaced
  std::string text, attrs;
};

// A CR-LF view writes a CR before each newline. A view that writes its text as it is holds
// its file's CRs, and there a CR before a newline is part of the line's end; so it is to a
// CR-LF view that writes one ending for every line, a kept CR then being that ending.
bool cr_ends_line(const BufferView& v) { return !v.write_crlf || v.buffer->one_line_end; }

bool cr_before_newline(const BufferView& v, const Row& r) {
  return r.end_kind == End::kReal && r.content_end > r.start &&
         v.buf_start[r.content_end - 1] == '\r';
}

// Whether the line's end is a CR-LF in its file.
bool crlf_end(const BufferView& v, const Row& r) {
  return r.end_kind == End::kReal && (v.write_crlf || cr_before_newline(v, r));
}

// Whether `to` holds a CR before the newline of a line taken from `from`'s line r: the same
// bytes on disk, but a file whose lines all end one way (CR-LF, or LF with no CR kept) keeps
// its way.
bool takes_cr(const BufferView& from, const Row& r, const BufferView& to) {
  return crlf_end(from, r) && !to.write_crlf && (to.buffer->cr_line_ends || !from.write_crlf);
}

// The line's newline becomes `kind`: a line that loses its newline loses the CR of its end;
// one that gains it takes a CR when `cr`.
Edit newline_edit(const BufferView& v, const Row& r, End kind, bool cr) {
  const std::string attr(1, kind == End::kFiller ? (char)kFillerLine : '\0');
  if (kind == End::kFiller && cr_ends_line(v) && cr_before_newline(v, r))
    return {r.content_end - 1, 2, "\n", attr};
  if (kind == End::kReal && cr) return {r.content_end, 1, "\r\n", std::string(2, '\0')};
  return {r.content_end, 1, "\n", attr};
}

// Applied from the end, so that each offset is still the one it was computed at; the cursor
// goes to `cursor` as the edits below it move it.
bool apply(BufferView& v, std::vector<Edit> edits, int64_t cursor) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
  v.move_point_to(v.buf_start + cursor);
  v.undo_write_block(BufferView::kUndoCommand, (int)cursor, nullptr, 0, nullptr);
  int64_t moved = cursor;
  for (const Edit& e : edits) {
    v.move_point_to(v.buf_start + e.at);
    if (e.len > 0 && !v.delete_char((int)e.len)) return false;
    if (!e.text.empty() &&
        !v.insert_string((const unsigned char*)e.text.data(), (int)e.text.size(),
                         (const unsigned char*)e.attrs.data()))
      return false;
    if (e.at < cursor) moved += (int64_t)e.text.size() - e.len;
  }
  v.move_point_to(v.buf_start + moved);
  return true;
}

// The text of `from`'s line r as `to` holds it, before a newline of its own when `ends`.
std::string line_for(const BufferView& from, const Row& r, const BufferView& to, bool ends) {
  std::string text((const char*)from.buf_start + r.start, (size_t)(r.content_end - r.start));
  if (cr_ends_line(from) && cr_before_newline(from, r)) text.pop_back();
  if (ends && takes_cr(from, r, to)) text += '\r';
  return text;
}

}  // namespace

bool take_line(BufferView& to, BufferView& from, int k) {
  const Row tr = row_of(to, k), fr = row_of(from, k);
  if (!fr.real() && !fr.filler()) {
    to.message("Nothing to take on this line: the other side ends above it");
    return false;
  }
  const int to_last = last_line_row(to, to.n_lines);
  // Below the last line of `to`, its file's end is the one to take; above it, its own end stays.
  const bool at_end = to_last <= k;
  const bool newline_at_end = at_end ? ends_with_newline(from, last_line_row(from, from.n_lines))
                                      : ends_with_newline(to, to_last);
  std::vector<Edit> mine;
  if (fr.real()) {
    // A row keeps its kind of end, so that both sides keep as many rows.
    End end = tr.end_kind == End::kNone ? End::kNone
              : at_end && !newline_at_end ? End::kFiller
                                          : End::kReal;
    Edit e{tr.start, tr.end - tr.start, line_for(from, fr, to, end == End::kReal), ""};
    if (end != End::kNone) e.text += '\n';
    e.attrs.assign(e.text.size(), '\0');
    if (end == End::kFiller) e.attrs.back() = (char)kFillerLine;
    mine.push_back(e);
    // The line that was last is followed by one now.
    if (to_last >= 0 && to_last < k) {
      const Row last = row_of(to, to_last);
      const bool cr = takes_cr(from, row_of(from, to_last), to);
      if (last.end_kind == End::kFiller) mine.push_back(newline_edit(to, last, End::kReal, cr));
    }
  } else {
    mine.push_back({tr.start, tr.end - tr.start, "", ""});
    const int new_last = to_last == k ? last_line_row(to, k) : to_last;
    if (at_end && new_last >= 0) {
      const Row last = row_of(to, new_last);
      const End want = newline_at_end ? End::kReal : End::kFiller;
      if (last.end_kind != End::kNone && last.end_kind != want)
        mine.push_back(newline_edit(to, last, want, takes_cr(from, row_of(from, new_last), to)));
    }
  }
  // The other side's row loses its colour, its kind of end kept; a filler line goes.
  Edit theirs{fr.start, fr.end - fr.start, "", ""};
  if (fr.real()) {
    theirs.text.assign((const char*)from.buf_start + fr.start, (size_t)(fr.end - fr.start));
    theirs.attrs.assign(theirs.text.size(), '\0');
    if (fr.end_kind == End::kFiller) theirs.attrs.back() = (char)kFillerLine;
  }
  return apply(to, std::move(mine), tr.start) && apply(from, {theirs}, fr.start);
}
