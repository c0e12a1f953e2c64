// The patterns the state file may keep: one set by a search in a ciphered buffer (or in hidden
// input) is never what is written; the last one set elsewhere is.
#include <gtest/gtest.h>

#include <string>

#include "core/search/kept_patterns.h"
#include "core/text/buffer_view.h"

namespace {

// A BufferView whose show_message does nothing, so the searches below run without any display to
// report to.
struct View : BufferView {
  View() : BufferView(false, nullptr) {}
  void show_message(const char*) override {}
};

enum How { kForward, kBackward, kRegexp, kRegexpBack };

void search(View& v, How how, const char* pattern) {
  // Backward searches start at buf_end and forward ones at buf_start, so each one scans the whole
  // text whatever the step before left in point.
  v.point = how == kBackward || how == kRegexpBack ? v.buf_end : v.buf_start;
  unsigned char* at = nullptr;
  switch (how) {
    case kForward: v.forward_search(pattern, true); break;
    case kBackward: v.backward_search(pattern); break;
    case kRegexp: v.forward_re_search(pattern, at); break;
    case kRegexpBack: v.backward_re_search(pattern, at); break;
  }
}

}  // namespace

// The current patterns are static members of BufferView, shared by every view, so the kept state
// is reset before and after to keep other tests out of it.
TEST(KeptPatterns, WhatASecretBufferSearchedIsNeverWritten) {
  kept_patterns::reset();
  View plain, ciphered, hidden;
  for (View* v : {&plain, &ciphered, &hidden})
    ASSERT_TRUE(v->value((const unsigned char*)"alpha beta hidden gamma"));
  ciphered.file_flags |= BufferView::kFileCiphered;
  hidden.password = true;
  struct Step {
    View* view;
    How how;
    const char* pattern;
    kept_patterns::Slot slot;
    const char* written;
  } steps[] = {
      {&ciphered, kForward, "hidden", kept_patterns::kSearch, ""},
      {&plain, kForward, "alpha", kept_patterns::kSearch, "alpha"},
      {&ciphered, kForward, "hidd", kept_patterns::kSearch, "alpha"},
      {&ciphered, kForward, "alpha", kept_patterns::kSearch, "alpha"},   // typed in plain too
      {&hidden, kBackward, "gamma", kept_patterns::kSearch, "alpha"},
      {&plain, kBackward, "beta", kept_patterns::kSearch, "beta"},
      {&ciphered, kBackward, "hid", kept_patterns::kSearch, "beta"},
      {&ciphered, kRegexp, "hid+en", kept_patterns::kRegexp, ""},
      {&plain, kRegexpBack, "b.ta", kept_patterns::kRegexp, "b.ta"},
      {&ciphered, kRegexpBack, "h.dden", kept_patterns::kRegexp, "b.ta"},
      {&ciphered, kRegexp, "nowhere", kept_patterns::kRegexp, "b.ta"},   // not found: kept all the same
  };
  // Each step checks two things: the search sets the current pattern even in a secret view, while
  // to_write gives the last pattern set in a plain view, or the empty string before there is one.
  // For example, after "alpha" in the plain view, "hidd" in the ciphered view still leaves "alpha"
  // to be written.
  for (const Step& s : steps) {
    search(*s.view, s.how, s.pattern);
    const char* current = s.slot == kept_patterns::kSearch ? BufferView::search_pattern
                                                           : BufferView::regexp_pattern;
    EXPECT_STREQ(current, s.pattern);
    EXPECT_STREQ(kept_patterns::to_write(s.slot, current), s.written) << s.pattern;
  }
  kept_patterns::reset();
}
