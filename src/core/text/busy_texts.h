#pragma once

// A load or a save of a large text runs in slices and lets events through between them. While
// those events run the text is held: nothing they do may change it, and an edit is refused
// with what the work is doing. The work's own edits, made between the pauses, go through.
enum class TextWork : unsigned char { kNone, kLoad, kSave };

struct TextHold {
  TextWork work = TextWork::kNone;
  int depth = 0;   // pauses of that work running now, one inside another

  // "Loading..." or "Saving...": what a refused edit says; null while the text is free.
  const char* refusal() const {
    if (!depth) return nullptr;
    return work == TextWork::kLoad ? "Loading..." : "Saving...";
  }
};

// Holds `hold` for the span of one pause of `work`.
class HeldText {
public:
  HeldText(TextHold& hold, TextWork work) : hold_(hold) {
    if (!hold_.depth++) hold_.work = work;
  }
  ~HeldText() {
    if (!--hold_.depth) hold_.work = TextWork::kNone;
  }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

private:
  TextHold& hold_;
};

// The work's own edit made while one of its pauses holds the text: taking back what it put in
// when the pause answers ^G or the server ends.
class WorkEdit {
public:
  explicit WorkEdit(TextHold& hold) : hold_(hold), depth_(hold.depth) { hold_.depth = 0; }
  ~WorkEdit() { hold_.depth = depth_; }
  WorkEdit(const WorkEdit&) = delete;
  WorkEdit& operator=(const WorkEdit&) = delete;

private:
  TextHold& hold_;
  int depth_;
};
