// Taking one line of a comparison from one side into the other, so that applying every marked
// line turns one file into the other, its last line's newline (or lack of it) included.
#pragma once

class BufferView;

// Row k of `to` becomes row k of `from`: its text, or, facing a filler line, nothing (both
// rows go); `from`'s row k loses its colour. Both views stay aligned row for row. `to` ends
// with a newline as `from` does once `to` has no line below k; every other line of `to` keeps
// a newline after it. A line ending crosses between a CR-LF view and one that keeps its CRs in
// the text as the same bytes on disk. Each view's edits make one undo block. Both views must be
// unwrapped, with current line tables and no open gap. False (nothing changed, and a message)
// when `from`'s row k is the empty place after the end of its text.
bool take_line(BufferView& to, BufferView& from, int k);
