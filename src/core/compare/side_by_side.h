// Two views made to face each other line by line after a comparison: filler lines (a newline
// with attribute 1) where the other side has lines this side lacks, and the differing lines
// coloured. The views must not be soft-wrapped.
#pragma once

class BufferView;

enum DiffStyle : unsigned char {
  kFillerLine = 1,   // on a newline only
  kChangeStyle = 3,
  kInsertStyle = 4,
  kDeleteStyle = 5,
  kSameStyle = 6,    // equal only by the fuzzy measure
};

struct SideBySide {
  int score = 0;           // per cent of the left's lines left unchanged
  bool stopped = false;    // the comparison reached its work limit
  unsigned long long micros = 0;
};

// Compares left (the first text) with right, pads and colours both, puts both cursors at the
// start and says the identity score in left's message line. Neither view's undo log records it.
SideBySide show_differences(BufferView& left, BufferView& right);
// Every byte of lines [line, line + count) gets style, their newlines included (a soft break
// does not end a line).
void colour_lines(BufferView& v, int line, int count, unsigned char style);
// Takes out the filler lines and the comparison colours; the bytes are the file's again. The
// undo history goes with them: its offsets counted the filler lines.
void clear_diff(BufferView& v);
