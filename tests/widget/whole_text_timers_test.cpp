/*
 * Checks that callbacks scheduled through whole_text's timeout and idle calls see each buffer's
 * text as one contiguous run, even when typing has left a gap in it. The fixture types fifty
 * lines, then inserts an "x" at offset 12, and asserts that a gap remains. `look` copies the raw
 * bytes between buf_start and buf_end, so the copy equals `text` only if nothing lies between
 * them. TearDown restores the typing flag and gap_from, then makes every buffer whole.
 */
#include "widget/whole_text_timers.h"

#include <gtest/gtest.h>

#include <string>

#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// What runs from the toolkit's timeouts and idle callbacks finds every text whole, though keys
// left one apart from the line typed in.

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

struct Seen {
  TextBuffer* buffer = nullptr;
  int calls = 0;
  std::string text;   // [buf_start, buf_end) as the callback found it
};

// Reads buffer memory directly rather than through buffer_text, so a gap left inside would show up
// in the copy.
void look(void* data) {
  Seen& s = *(Seen*)data;
  s.calls++;
  s.text.assign((const char*)s.buffer->buf_start, (size_t)(s.buffer->buf_end - s.buffer->buf_start));
}

// Removes itself from inside its own call, which checks that removal during an idle callback
// works.
void look_once(void* data) {
  look(data);
  whole_text::remove_idle(look_once, data);
}

class WholeTextTimers : public testing::Test {
protected:
  void SetUp() override {
    GapProbe::gap_from() = 0;
    TextBuffer::typing = true;
    for (int i = 0; i < 50; i++) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(w.insert_string(U(text.data()), (int)text.size()));
    ASSERT_TRUE(w.make_lines(false));
    // After the insertion, `text` is kept in step so that it stays the expected content.
    w.move_point_to(w.at_offset(12));
    ASSERT_TRUE(w.insert_string(U("x"), 1));
    text.insert(12, "x");
    ASSERT_NE(GapProbe::gap(w.buffer), nullptr);
    seen.buffer = w.buffer;
  }
  void TearDown() override {
    TextBuffer::typing = false;
    GapProbe::gap_from() = saved_from;
    TextBuffer::make_all_whole();
  }
  // Runs the event loop for at most 200 rounds of 10 ms, about two seconds, and returns once the
  // count is reached.
  void wait_for(int calls) {
    for (int i = 0; i < 200 && seen.calls < calls; i++) Fl::wait(0.01);
  }
  // Members are initialized before SetUp runs, so this captures the value from before SetUp sets
  // it to 0.
  int64_t saved_from = GapProbe::gap_from();
  NuvWidget w{0, 0, 600, 400, false, nullptr};
  std::string text;
  Seen seen;
};

}  // namespace

TEST_F(WholeTextTimers, ATimeoutFindsTheTextWhole) {
  whole_text::add_timeout(0, look, &seen);
  EXPECT_TRUE(whole_text::has_timeout(look, &seen));
  wait_for(1);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, text);
  EXPECT_FALSE(whole_text::has_timeout(look, &seen));
}

TEST_F(WholeTextTimers, AnIdleCallbackFindsTheTextWholeAndMayRemoveItself) {
  whole_text::add_idle(look_once, &seen);
  EXPECT_TRUE(whole_text::has_idle(look_once, &seen));
  wait_for(1);
  // The extra rounds show that the callback is not called a second time after it removes itself.
  for (int i = 0; i < 5; i++) Fl::wait(0.01);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, text);
  EXPECT_FALSE(whole_text::has_idle(look_once, &seen));
}

// A timeout removed is never called, and the text stays as the keys left it.
TEST_F(WholeTextTimers, ARemovedTimeoutIsNotCalled) {
  Seen other;
  other.buffer = w.buffer;
  whole_text::add_timeout(0, look, &seen);
  whole_text::add_timeout(0, look, &other);
  whole_text::remove_timeout(look, &seen);
  EXPECT_FALSE(whole_text::has_timeout(look, &seen));
  EXPECT_TRUE(whole_text::has_timeout(look, &other));
  whole_text::remove_timeout(look);   // every one of the callback's
  EXPECT_FALSE(whole_text::has_timeout(look, &other));
  for (int i = 0; i < 5; i++) Fl::wait(0.01);
  EXPECT_EQ(seen.calls + other.calls, 0);
  // The gap is still present because no callback ran that could have closed it.
  EXPECT_NE(GapProbe::gap(w.buffer), nullptr);
  EXPECT_EQ(buffer_text(w.buffer), text);
}
