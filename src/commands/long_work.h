#pragma once

class BufferView;

// Work on one pane that lets events through between its slices (a search, a save, a load): the
// clicks of its window wait, the keys typed into it during a search or a load are handled once
// it ends (^G stops it, and them; during a load each says "Loading..."), a key typed during a
// save says "Saving..." (^G stops it); other windows work on.
// Once it has run half a second the status line shows how far it is.
// kGap: the line gap travelling far (core/text/line_gap.cpp); it says nothing of itself.
enum class LongWorkKind { kSearch, kSave, kLoad, kGap };

// done: 0 before the first slice, the part done between slices, 1 at the end. False between
// slices: stop (^G, or the text of a search or save changed meanwhile).
bool long_work_step(BufferView& v, double done, LongWorkKind kind);

// Lets events through between the slices of the line gap's travel, as work of kind kGap.
void gap_slice_events(BufferView& v, double done);
