#pragma once

class BufferView;
class TextBuffer;

// What each event, key and command sees of the text: the one place that decides when keys
// typed into a pane may leave its text as they left it (core/text/line_gap.cpp) and when every
// text is made whole first. Whatever a button, a dialog or another window does, it sees the
// text in one piece; timers and idle callbacks get it so through widget/whole_text_timers.h.
void install_gap_guard();
// Before an event is handled: by the toolkit's dispatch (pane null) or by the editing pane
// whose buffer is `pane`. Only a key typed into that pane, and the pointer's and the focus's
// comings and goings, leave its text as it is; an open menu takes the keys as commands.
void texts_for_event(int event, const TextBuffer* pane, bool menu = false);
// Before a key is looked up or its command runs in the pane whose buffer is `pane`: only a
// typing one (`typing`) leaves that text as it is.
void texts_for_key(const TextBuffer* pane, bool typing);

// A key handled by the pane whose buffer is `pane`, from its lookup to its command's end.
// Events may run between the gap's slices (through `between_slices`) while the key is handled
// outside any other command, which would not expect them; once its command is known, only a
// typing one keeps that.
class KeyTexts {
public:
  KeyTexts(const TextBuffer* pane, bool typing, void (*between_slices)(BufferView&, double));
  ~KeyTexts() { slice_events_unless(false); }
  KeyTexts(const KeyTexts&) = delete;
  KeyTexts& operator=(const KeyTexts&) = delete;
  // The key's command is known: only a typing one leaves the pane's text as it is.
  void command_is(bool typing);
  // Around the command's run: only a typing one may open the gap.
  void run_begins();
  void run_ends();

private:
  void slice_events_unless(bool keep);
  const TextBuffer* pane_;
  bool slice_events_;
  bool typing_ = false;
  bool was_typing_ = false;
};

// A text between two slices of the gap's travel: what would make it whole waits.
bool texts_travelling();
