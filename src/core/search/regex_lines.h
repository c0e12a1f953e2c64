#pragma once

// Finding the lines that can hold a match of the compiled expression without backtracking. An
// expression without back-references describes a regular language, so an automaton built from
// its code decides each line in one table step a byte; the backtracking engine then finds the
// match itself (its place, its groups) in those lines only. The automaton's states are made as
// the text asks for them, in static tables like the engine's: not re-entrant.

// Whether the compiled expression can be scanned so: it has no back-reference.
bool re_lines_scannable();

// Scans [from, to) forward; lines end at newlines and at `to`, and "$" holds at each of those
// ends; from is a line start when bol. The first line that can hold a match: a position in it
// or its closing newline; null when no line can.
const unsigned char* re_scan_lines_forward(const unsigned char* from, const unsigned char* to,
                                           bool bol);

// The same for whole lines, from the one ending at `to` back to the one starting at `from`:
// a position in the nearest line that can hold a match, or its closing newline; null when none.
const unsigned char* re_scan_lines_backward(const unsigned char* from, const unsigned char* to);

// Where in the line text [from, to) ("$" holding at `to`) the leftmost match can begin: no
// match of the compiled expression begins before it; null when none can begin anywhere. An
// expression anchored at the line's start, or one that cannot be scanned so, gives `from`.
const unsigned char* re_leftmost_start(const unsigned char* from, const unsigned char* to);
