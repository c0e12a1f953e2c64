// Runs every case folder under tests/keys (see README.md there): the `in` file is loaded from
// disk into a pane of the default keymap, the keys go through the key translation and the
// dispatcher as a key press would, the buffer is saved and the file compared with `out`. Every
// case runs twice: as it is, and in a narrow pane with its lines folded at the pane's edge, as a
// draw before each key folds them. Commands act on the text, so the saved file is the same.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "../commands/command_fixture.h"
#include "../commands/editor_window_stub.h"
#include "case_markers.h"
#include "xdotool_keys.h"

namespace fs = std::filesystem;

namespace {

// The case folders, as paths relative to the cases' root: every folder holding a keys file.
std::vector<std::string> find_cases() {
  std::vector<std::string> found;
  std::error_code ec;
  fs::path root(NUVK_KEY_CASES);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory() && fs::is_regular_file(it->path() / "keys"))
      found.push_back(it->path().lexically_relative(root).generic_string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

class KeyCase : public CommandTest, public testing::WithParamInterface<std::string> {
protected:
  virtual bool folded() const { return false; }
  // A draw before the key: the lines shown are folded to the pane's width.
  void draw() {
    if (folded()) w->fold_page();
  }
  // A text file with markers, as stored (`bytes`) and as a load puts it into a buffer
  // (`loaded`): loading decodes the file, so the markers are found in the loaded text.
  void place_markers(const std::string& file, MarkedText* bytes, MarkedText* loaded) {
    std::string why;
    ASSERT_TRUE(strip_markers(file, bytes, &why)) << why;
    std::string path = home + "/marked";
    write_bytes(path, file);
    NuvWidget* scratch = make();
    ASSERT_TRUE(scratch->load_file(path.c_str())) << last_message();
    ASSERT_TRUE(strip_markers(text_of(scratch), loaded, &why)) << why;
  }
  // As the window's key event, after a draw (which folds the lines in the folded run): a
  // character with no one-byte code (U65E5) takes its own path.
  void press(const KeyEvent& k) {
    draw();
    w->key_press(k.key, k.state, k.text.data(), (int)k.text.size());
  }
  long mark_at() const { return w->mark() ? (long)w->offset_of(w->mark()) : -1; }
  void run_case();
  EditorWindowStub window;                  // the pane is in an editor window, as a user's is
};

void KeyCase::run_case() {
  const fs::path dir = fs::path(NUVK_KEY_CASES) / GetParam();
  if (fs::exists(dir / "rc")) GTEST_SKIP() << "startup files are not read yet";
  ASSERT_TRUE(fs::is_regular_file(dir / "in")) << "no in file";
  ASSERT_TRUE(fs::is_regular_file(dir / "out")) << "no out file";

  std::vector<KeyEvent> keys;
  std::string why;
  ASSERT_TRUE(parse_keys(read_bytes(dir / "keys"), &keys, &why)) << why;
  MarkedText in_bytes, in_loaded, out_bytes, out_loaded;
  ASSERT_NO_FATAL_FAILURE(place_markers(read_bytes(dir / "in"), &in_bytes, &in_loaded));
  ASSERT_NO_FATAL_FAILURE(place_markers(read_bytes(dir / "out"), &out_bytes, &out_loaded));

  const std::string path = home + "/text";
  write_bytes(path, in_bytes.text);
  w->edit = &window;
  if (folded()) {
    // No display here: a character is 8 pixels wide, so the pane folds lines at 8 of them.
    w->resize(0, 0, 76, 400);
    w->soft_wrap = true;
  }
  ASSERT_TRUE(w->load_file(path.c_str())) << last_message();
  ASSERT_EQ(text(), in_loaded.text) << "the markers change how the in file is decoded";
  if (in_loaded.cursor >= 0) w->move_point_to(w->buf_start + in_loaded.cursor);
  if (in_loaded.mark >= 0) w->mark() = w->buf_start + in_loaded.mark;
  clear_messages();

  for (const KeyEvent& k : keys) press(k);
  const long point = at(), mark = mark_at();
  const std::vector<std::string> shown = messages();

  ASSERT_TRUE(w->save_file(path.c_str())) << last_message();
  if (folded()) w->unfold_buffer();   // the soft breaks are blanks in the text compared
  const std::string saved = read_bytes(path);
  EXPECT_EQ(saved, out_bytes.text) << "the saved file";
  if (saved == out_bytes.text && (out_loaded.cursor >= 0 || out_loaded.mark >= 0)) {
    ASSERT_EQ(text(), out_loaded.text) << "the markers change how the out file is decoded";
    if (out_loaded.cursor >= 0) {
      EXPECT_EQ(point, out_loaded.cursor) << "the cursor";
    }
    if (out_loaded.mark >= 0) {
      EXPECT_EQ(mark, out_loaded.mark) << "the mark";
    }
  }

  // Each expected message was shown, in this order, others may come between.
  if (fs::exists(dir / "messages")) {
    size_t next = 0;
    for (const std::string& expected : read_messages((dir / "messages").string())) {
      auto it = std::find(shown.begin() + (long)next, shown.end(), expected);
      if (it == shown.end()) {
        std::string all;
        for (const std::string& m : shown) all += "  [" + m + "]\n";
        ADD_FAILURE() << "message [" << expected << "] not shown after the ones before it; "
                      << "shown:\n" << all;
        break;
      }
      next = (size_t)(it - shown.begin()) + 1;
    }
  }
}

class FoldedKeyCase : public KeyCase {
protected:
  bool folded() const override { return true; }
};

TEST_P(KeyCase, KeysGiveTheSavedText) { run_case(); }
TEST_P(FoldedKeyCase, KeysGiveTheSavedText) { run_case(); }

INSTANTIATE_TEST_SUITE_P(Folders, KeyCase, testing::ValuesIn(find_cases()), test_name);
INSTANTIATE_TEST_SUITE_P(Folders, FoldedKeyCase, testing::ValuesIn(find_cases()), test_name);

}  // namespace
