/*
 * Defines the process-wide colouring and spelling hook tables, and a buffer's teardown and view
 * bookkeeping. Views attach and detach as plain pointers, and every change is sent first to the
 * spelling hook and then to each attached view in the order they were attached.
 */
#include "core/text/text_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "core/text/buffer_arrays.h"
#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"
#include "core/text/text_colouring.h"

TextColouring text_colouring;
TextSpelling text_spelling;

TextBuffer::~TextBuffer() {
  close_gap();
  text_colouring.buffer_gone(this);
  text_spelling.buffer_gone(this);
  if (buf_start) {
    BufferArrays a;
    // The text and attribute arrays each begin one byte before buf_start and attr_start, and each
    // holds capacity + 1 bytes.
    a.text = buf_start - 1;
    a.attr = attr_start - 1;
    a.lines = line_start.raw;
    a.size = (int64_t)capacity + 1;
    release_buffer_arrays(a);
  }
  free(line_hash);
  free(line_hash_nb);
  free(file_name);
  free(short_name);
  delete raw;
}

void TextBuffer::attach(BufferView* v) {
  close_gap();   // kept for one view only: the twin must not be told of a moving boundary
  views.push_back(v);
  // The count saturates, because n_views is one byte wide: with 300 views attached it stays at
  // 255.
  n_views = (unsigned char)std::min<size_t>(views.size(), 255);
}

void TextBuffer::detach(BufferView* v) {
  views.erase(std::remove(views.begin(), views.end(), v), views.end());
  n_views = (unsigned char)std::min<size_t>(views.size(), 255);
}

void TextBuffer::note_visible(const BufferView* by) {
  for (BufferView* v : views)
    if (v != by) v->note_visible();
}

void TextBuffer::notify(const BufferChange& c) {
  // Clearing the whole text drops the buffer from spelling. Any other change passes its offset and
  // lengths on.
  if (c.kind == BufferChange::kClear) text_spelling.buffer_gone(this);
  else text_spelling.text_edited(this, c.offset, c.removed, c.inserted);
  for (BufferView* v : views) v->buffer_changed(c);
}

void TextBuffer::rebase(ptrdiff_t d, ptrdiff_t da) {
  for (BufferView* v : views) v->rebase(d, da);
}
