#pragma once
#include <cstdint>

class BufferView;
class NuvMode;
class TextBuffer;

// The colouring engine as the text calls it. The engine lives above the text and fills this in
// once it is linked in; until then the calls do nothing, and nothing is coloured.
struct TextColouring {
  // An edit of [offset, offset + removed) into `inserted` bytes.
  void (*text_edited)(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted) =
      [](TextBuffer*, int64_t, int64_t, int64_t) {};
  // Colours the whole buffer, or the hard line around the cursor and the lines after it.
  void (*filter_buffer)(NuvMode* mode, BufferView* w, unsigned char*& start,
                        unsigned char*& attr_start, unsigned char*& end) =
      [](NuvMode*, BufferView*, unsigned char*&, unsigned char*&, unsigned char*&) {};
  void (*filter_curline)(NuvMode* mode, BufferView* w, unsigned char*& point,
                         unsigned char*& attr_point, unsigned char*& end, unsigned char*& start) =
      [](NuvMode*, BufferView*, unsigned char*&, unsigned char*&, unsigned char*&,
         unsigned char*&) {};
  void (*buffer_gone)(TextBuffer* b) = [](TextBuffer*) {};
};
extern TextColouring text_colouring;

// The spelling check that runs between events, as the text tells it of edits: it lives above
// the text too, and fills this in once linked in.
struct TextSpelling {
  void (*text_edited)(TextBuffer* b, int64_t offset, int64_t removed, int64_t inserted) =
      [](TextBuffer*, int64_t, int64_t, int64_t) {};
  void (*buffer_gone)(TextBuffer* b) = [](TextBuffer*) {};   // also when the text is cleared
};
extern TextSpelling text_spelling;
