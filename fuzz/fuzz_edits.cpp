// Sequences of edits on one to three views of a buffer. After every step each view is checked
// (positions in the text, attributes in step, the cursor line, one line table); undo and redo
// must give back exactly the text and raw characters each command started from; the final text
// is saved and loaded back, and must come back byte for byte with the same raw characters.
#include "data_provider.h"

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "core/text/raw_ranges.h"
#include "../tests/support/gap_probe.h"

namespace {

using Views = std::vector<std::unique_ptr<BufferView>>;

// Text and raw ranges: what undo must give back.
struct State {
  std::string text;
  std::vector<std::pair<int64_t, int64_t>> raw;
  bool operator==(const State& o) const { return text == o.text && raw == o.raw; }
};

State state_of(BufferView& v) {
  State s;
  s.text = buffer_text(v.buffer);
  if (v.raw)
    for (int64_t i = 0; i < v.raw->count(); i++) s.raw.push_back({v.raw->at(i).start, v.raw->at(i).end});
  return s;
}

void show(const char* what, const State& st) {
  fprintf(stderr, "%s: ", what);
  for (unsigned char c : st.text) fprintf(stderr, "%02x ", c);
  for (auto& r : st.raw) fprintf(stderr, "[%lld,%lld)", (long long)r.first, (long long)r.second);
  fprintf(stderr, "\n");
}

void check_views(Views& views) {
  BufferView& a = *views[0];
  // The kill stack is the process's: emptied so that a run depends on its input alone.
  while (BufferView::cur_killed_blk > 0 && a.up_kill_stack(1)) {
  }
  fuzz::check(a.make_lines(false), "make_lines");
  for (auto& p : views) {
    BufferView& w = *p;
    fuzz::check(w.buffer == a.buffer, "views share the buffer");
    fuzz::check(w.point >= w.buf_start && w.point <= w.buf_end, "point inside the text");
    fuzz::check(w.attr_point - w.attr_start == w.point - w.buf_start, "attr_point in step");
    fuzz::check(w.cur_line == w.line_bsearch(w.point, 0, w.n_lines), "cur_line is point's line");
    for (unsigned char* s : w.pos_slot)
      fuzz::check(!s || (s >= w.buf_start && s <= w.buf_end), "tracked position inside the text");
    fuzz::check(w.n_lines == a.n_lines, "one line table");
    fuzz::check(w.buf_start[-1] == '\n' && *w.buf_end == '\n', "newline sentinels");
  }
}

// Characters a user may type or paste, as UTF-8: ASCII, Latin-1 letters and signs, the
// symbols and emoji with a one-byte code, and characters without one (kept raw).
const char* const kPasteChars[] = {
    "a", "Z", " ", "\n", "\t", "{", "\xc3\xa9", "\xc3\x89", "\xc3\xbf", "\xc2\xab", "\xc2\xbb",
    "\xc2\xa9", "\xc2\xb5", "\xe2\x82\xac", "\xe2\x80\x99", "\xc5\x93", "\xf0\x9f\x98\x80",
    "\xf0\x9f\x8e\x82", "\xe4\xb8\xad", "\xd0\xb6", "\xce\xb1", "\xce\xbc", "\xc5\x82",
    "\xc2\x85", "\xf0\x9d\x84\x9e", "\xe2\x80\xa6"};
// Internal bytes inserted directly: ASCII, the Latin-1 signs and letters.
const unsigned char kDirectBytes[] = {'a', 'b', ' ', '\n', '\t', 'x', 0xa9, 0xab, 0xb5, 0xbb,
                                      0xc0, 0xc3, 0xe9, 0xf0, 0xff};

std::string paste_text(FuzzedDataProvider& in) {
  std::string s;
  int n = in.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < n; i++)
    s += kPasteChars[in.ConsumeIntegralInRange<size_t>(0, sizeof kPasteChars / sizeof *kPasteChars - 1)];
  return s;
}

std::string direct_text(FuzzedDataProvider& in) {
  std::string s;
  int n = in.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < n; i++) s += (char)kDirectBytes[in.ConsumeIntegralInRange<size_t>(0, sizeof kDirectBytes - 1)];
  return s;
}

// A place in the text that does not split a raw character, as the movement commands give.
unsigned char* place(BufferView& w, int64_t off) {
  unsigned char* p = w.at_offset(off < w.length() ? off : w.length());
  while (p < w.buf_end && !w.raw_boundary(p)) p++;
  return p;
}

int64_t whole_chars(BufferView& w, unsigned char* at, int64_t len) {
  if (len > w.length() - w.offset_of(at)) len = w.length() - w.offset_of(at);
  const unsigned char* gap = GapProbe::gap(w.buffer);
  if (gap && at < gap && at + len > gap) TextBuffer::make_all_whole();
  while (at + len < w.buf_end && !w.raw_boundary(at + len)) len++;
  return len;
}

// As the paste handler: the UTF-8 decoded, inserted, its raw characters marked.
bool paste(BufferView& w, const std::string& utf8) {
  std::vector<unsigned char> buf(utf8.size() + 16);
  RawRanges found;
  int n = BufferView::utf2iso((const unsigned char*)utf8.data(), buf.data(), (int)utf8.size(), &found);
  if (n <= 0) return false;
  int64_t at = w.offset_of(w.point);
  if (!w.insert_string(buf.data(), n)) return false;
  w.mark_raw(at, n, found);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::scratch_dir();
  FuzzedDataProvider in(data, size);
  static const bool trace = getenv("NUVK_FUZZ_TRACE") != nullptr;
  Views views;
  views.emplace_back(new BufferView(false, nullptr));
  int n_views = in.ConsumeIntegralInRange(1, 3);
  for (int i = 1; i < n_views; i++) views.emplace_back(new BufferView(false, views[0].get()));
  BufferView& a = *views[0];

  std::vector<State> history{state_of(a)};   // the state after each command block
  size_t at = 0;
  for (int step = 0; step < 200 && in.remaining_bytes() > 0; step++) {
    int vi = in.ConsumeIntegralInRange(0, n_views - 1);
    BufferView& w = *views[vi];
    int op = in.ConsumeIntegralInRange(0, 10);
    if (trace) fprintf(stderr, "step %d: view %d op %d, history %zu/%zu\n", step, vi, op, at, history.size());
    w.end_yank_cycle();
    if (op == 8 || op == 9) {   // undo, redo: the texts of the blocks, in order
      bool file_event = false;
      bool ok = op == 8 ? w.undo_block(file_event) : w.redo_block(file_event);
      if (op == 8) {
        fuzz::check(ok == (at > 0), "undo works exactly while there is a block to undo");
        if (ok) at--;
      } else {
        fuzz::check(ok == (at + 1 < history.size()), "redo works exactly while there is one to redo");
        if (ok) at++;
      }
      if (ok && !(state_of(a) == history[at])) {
        show("expected", history[at]);
        show("got", state_of(a));
        fuzz::fail(op == 8 ? "undo did not restore" : "redo did not restore");
      }
      check_views(views);
      continue;
    }
    if (op == 10) {
      w.move_point_to(place(w, in.ConsumeIntegral<uint32_t>() % (w.length() + 1)));
      check_views(views);
      continue;
    }
    // Every command opens a block, which ends what could be redone.
    w.undo_write_block(BufferView::kUndoCommand, (int)w.offset_of(w.point), nullptr, 0, nullptr);
    history.resize(at + 1);
    // A block with records in it is one that undo steps over.
    const int64_t block_start = ftello(w.undo_fp);
    bool logged = false;
    switch (op) {
      case 0: {
        std::string t = direct_text(in);
        w.insert_string((const unsigned char*)t.data(), (int)t.size());
        break;
      }
      case 1:
        paste(w, paste_text(in));
        break;
      case 2:
        w.delete_char((int)whole_chars(w, w.point, in.ConsumeIntegralInRange(0, 40)));
        break;
      case 3: {
        std::string t = direct_text(in);
        if (whole_chars(w, w.point, (int64_t)t.size()) == (int64_t)t.size())
          w.replace_string((const unsigned char*)t.data(), (int)t.size());
        break;
      }
      case 4: {
        TextBuffer::make_all_whole();   // as before any command but typing
        unsigned char* p = place(w, in.ConsumeIntegral<uint32_t>() % (w.length() + 1));
        int64_t old_len = whole_chars(w, p, in.ConsumeIntegralInRange(0, 20));
        std::string t = direct_text(in);
        // The caller logs a replacement, as the typo corrector does.
        int off = (int)w.offset_of(p);
        w.undo_write_block(BufferView::kUndoDelete, off, p, (int)old_len,
                           w.attr_start + (p - w.buf_start));
        if (w.replace(p, (int)old_len, (const unsigned char*)t.data(), (int)t.size()))
          w.undo_write_block(BufferView::kUndoInsert, off, w.at_offset(off), (int)t.size(), nullptr);
        break;
      }
      case 5:
        w.kill_line(in.ConsumeIntegralInRange(-1, 2));
        break;
      case 6:
        logged = w.yank(1) > 0;   // logged when its cycle ends
        break;
      case 7:
        w.delete_word(in.ConsumeIntegralInRange(1, 3));
        break;
    }
    if (logged || ftello(w.undo_fp) > block_start) {
      history.push_back(state_of(a));
      at++;
    }
    check_views(views);
  }
  for (auto& v : views) v->end_yank_cycle();

  // Saved and loaded back: the same bytes, the same raw characters.
  std::string p = fuzz::path("edited");
  fuzz::check(a.save_file(p.c_str()), "save_file failed");
  std::unique_ptr<BufferView> back(new BufferView(false, nullptr));
  fuzz::check(back->load_file(p.c_str()), "load_file failed");
  State saved = state_of(a), loaded = state_of(*back);
  if (!(saved == loaded)) {
    show("saved", saved);
    show("loaded", loaded);
  }
  if (saved.text != loaded.text) fuzz::fail("the saved text loads back different");
  if (saved.raw != loaded.raw) fuzz::fail("the saved raw characters load back different");
  return 0;
}
