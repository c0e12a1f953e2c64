#pragma once
#include <cstdint>

class NuvMode;
class BufferView;
class KeywordTable;
class TextBuffer;

// What the colouring engine derives once from a mode: which regions can start or end with
// each byte (style codes, 0 ends a list), the colour delimiters and the keyword table.
struct ModeColouring {
  static constexpr int kListLen = 32;
  unsigned char starts[256][kListLen + 1];
  unsigned char ends[256][kListLen + 1];
  bool delim[256];
  bool can_end[32][256];                    // per region style, the bytes its end can begin with
  KeywordTable* keywords = nullptr;         // null: the mode has no keyword text
  bool pattern_can_begin[64][256];          // per pattern slot, the bytes a match begins with
  bool has_regions = false;
  // Per byte: outside any region and not beginning a word, it is coloured plain one byte at a
  // time whatever follows it (kQuiet), or does so away from line starts (kQuietMidLine): a run
  // of such bytes is coloured at once.
  static constexpr unsigned char kQuiet = 1, kQuietMidLine = 2, kDelimiter = 4;
  unsigned char plain[256];
  ModeColouring() = default;
  ~ModeColouring();
  ModeColouring(const ModeColouring&) = delete;
  ModeColouring& operator=(const ModeColouring&) = delete;
};
// Built on first use (the mode owns it).
ModeColouring* colouring_of(NuvMode* mode);

namespace colouring {

constexpr int kMaxNesting = 1024;           // enclosing regions kept; deeper starts do not nest
constexpr int kMaxIncluded = 64;
constexpr int kIncludeLines = 100;
constexpr int kIncludeScanBytes = 4096;
constexpr int64_t kIncludeLearnBytes = 102400;

extern bool stop_filtering;                 // set: nothing is coloured

// Colours the offsets [from, to) of the text [begin, end) (a newline follows end, as in every
// buffer) starting in `state`; attrs holds one attribute per text byte. The low 5 bits of each
// attribute get the style; the underline bits and a soft break (2 on a newline) are kept.
// Returns the state at `to`. With learn false the learned prefixes of a word being typed go.
// first_change (when given) gets the lowest offset whose attribute changed, or stays.
int colorise(NuvMode* mode, const unsigned char* begin, const unsigned char* end,
             unsigned char* attrs, int64_t from, int64_t to, int state, bool learn,
             int64_t* first_change = nullptr);
// Scans a text without attributes only to learn the names it defines.
void colorise_included(NuvMode* mode, const unsigned char* begin, const unsigned char* end);
// Which buffer (a TextBuffer, or the text's start) and mode were coloured whole last: their
// learned names stay while they do not change.
void forget_last();
const void* last_buffer_ref();
const NuvMode* last_mode_ref();
void remember_last(const void* buffer, const NuvMode* mode);
// Learns the names of the files that w's text includes.
void learn_included(NuvMode* mode, BufferView* w, const unsigned char* start, const unsigned char* end);

// The files a text includes through the mode's include directive, made absolute against
// base_dir; names that do not open are handed to not_found.
int process_include(NuvMode* mode, const unsigned char* begin, const unsigned char* end,
                    const char* base_dir, char names[][256], int& count,
                    void (*not_found)(void* ctx, const char* name), void* ctx);

// A large buffer is coloured where it is shown first; the rest follows in slices between
// events, and whatever is shown (a jump, a search) is coloured before it is drawn.
constexpr int64_t kWholeLimit = 1 << 20;    // buffers coloured whole at once up to this size
// Of a larger buffer, the bytes coloured before its first page is drawn (kWholeLimit; tests
// change it): the lines the first page shows, as far as a long one's start.
extern int64_t opened_at_once;
// A hard line this long keeps colouring states every kMarkEvery bytes, so that an edit in it is
// coloured again from near the edit.
extern int64_t marked_line;                 // 64 KiB

constexpr int64_t kMarkEvery = 4 << 10;
// An edit of [offset, offset + removed) into `inserted` bytes: what waits moves with the text,
// and the states kept along a long line follow it.
void text_edited(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted);
// Colours b through the line holding `upto`, or as far as `upto` in a long line, whose scan
// pauses there keeping its state; true when anything waited there.
bool colour_upto(TextBuffer* b, int64_t upto);
// Colours what a view is about to show of b, [from, upto): at once when the colours made
// reach near it; a page far past them (a jump to the end of a file still being coloured) is
// shown as it is, and its views are drawn again when the slices have coloured it.
constexpr int64_t kShowUncolouredBeyond = 8 << 20;
// A view holding more than kLongView bytes holds a long line, which shows about kLineShown
// bytes on either side of `at` (the cursor), or from its start: only they are coloured first,
// and not at all when the colours made are more than kLineShownBeyond short of them.
constexpr int64_t kLongView = 4 << 20, kLineShown = 256 << 10, kLineShownBeyond = 1 << 20;
void colour_shown(TextBuffer* b, int64_t from, int64_t upto, int64_t at);
// About `bytes` more of some buffer's waiting colours; true while any work waits.
bool colour_slice(int64_t bytes);
bool work_waits();
void buffer_gone(TextBuffer* b);
// Called when a buffer gets waiting work (the display side schedules the slices).
extern void (*work_hook)();

}  // namespace colouring

// The colouring engine as the edit primitives call it: the whole buffer, or the hard line
// around the cursor and the lines after it while their closing state changes. The mode may be
// null (no mode yet): nothing is coloured then. The views of the buffer forget the columns
// they knew when attributes before the cursor changed.
void filter_buffer(NuvMode* mode, BufferView* w, unsigned char*& start, unsigned char*& attr_start,
                   unsigned char*& end);
void filter_curline(NuvMode* mode, BufferView* w, unsigned char*& point, unsigned char*& attr_point,
                    unsigned char*& end, unsigned char*& start);
