// A changed option written back into the startup file: only the bytes of its value change,
// and the real program still starts from the file.
#include <gtest/gtest.h>

#include <cstdio>

#include "../core/startup_fixture.h"
#include "core/modes/config_file.h"
#include "core/modes/mode_keys.h"
#include "core/modes/option_text.h"

namespace {

// Reads in binary mode, so CR-LF pairs and Latin-1 bytes are compared exactly as stored.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OptionWriteBack : public StartupFixture {
protected:
  // ConfigFile::reset runs before and after each test, and the default font size is saved and
  // restored, because option changes write into static state.
  void SetUp() override {
    StartupFixture::SetUp();
    ConfigFile::reset();
    saved_font_size = BufferView::default_font_size;
  }
  void TearDown() override {
    ConfigFile::reset();
    BufferView::default_font_size = saved_font_size;
    StartupFixture::TearDown();
  }
  int saved_font_size = 0;
  // What `nuvk -o` prints with this directory as the home directory; its status in status.
  std::string dump(int& status) {
    // Runs the built program from the test directory with HOME set to it, so it reads the .nuvkrc
    // written there. stderr is merged into the output, and status is pclose's raw status, which is
    // 0 only for a clean exit.
    std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' '" NUVK_BINARY "' -o 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
  }
};

TEST_F(OptionWriteBack, OnlyTheValueBytesChange) {
  std::string forty = "";
  for (int i = 1; i < 40; i++) forty += "# line " + std::to_string(i) + "\n";
  // Cases to note: the value is given as Latin-1 "caf\xe9", yet the UTF-8 file gets its two-byte
  // form while the Latin-1 file keeps one byte. An option that was never set is appended, and a
  // newline is added first when the file lacks a final one.
  const struct {
    const char* what;
    std::string before;
    const char* option;                     // "mode.key" for a mode key
    const char* value;
    std::string after;
    const char* shown;                      // a line of `nuvk -o`, or null
  } cases[] = {
      {"indented, line 40", forty + "   fontsize = 14\n# end\n", "fontsize", "16",
       forty + "   fontsize = 16\n# end\n", "              fontsize = 16\n"},
      {"under a condition", "if (ROOT || ROOT == \"false\") fontsize = 14\n", "fontsize", "16",
       "if (ROOT || ROOT == \"false\") fontsize = 16\n", "              fontsize = 16\n"},
      {"in a defmode opener", "defmode C { tabsize: 4\n  suffix: *.c\n}\n", "C.tabsize", "8",
       "defmode C { tabsize: 8\n  suffix: *.c\n}\n", nullptr},
      {"value on the next line", "fontsize =\n    14\nlist_fontsize = 12\n", "fontsize", "16",
       "fontsize =\n    16\nlist_fontsize = 12\n", "              fontsize = 16\n"},
      {"continued value", "pdf_viewer_cmd = evince \\\n   --fullscreen\nfontsize = 14\n", "pdf_viewer_cmd",
       "okular", "pdf_viewer_cmd = \nokular\nfontsize = 14\n", "        pdf_viewer_cmd = okular\n"},
      {"CR-LF", "list_fontsize = 12\r\nfontsize = 14\r\n# end\r\n", "fontsize", "16",
       "list_fontsize = 12\r\nfontsize = 16\r\n# end\r\n", "              fontsize = 16\n"},
      {"no final newline", "list_fontsize = 12\nfontsize = 14", "fontsize", "16",
       "list_fontsize = 12\nfontsize = 16", "              fontsize = 16\n"},
      {"UTF-8", "# r\xc3\xa9glages\npdf_viewer_cmd = evince\n", "pdf_viewer_cmd", "caf\xe9",
       "# r\xc3\xa9glages\npdf_viewer_cmd = caf\xc3\xa9\n", "        pdf_viewer_cmd = caf\xe9\n"},
      {"Latin-1", "# r\xe9glages\npdf_viewer_cmd = evince\n", "pdf_viewer_cmd", "caf\xe9",
       "# r\xe9glages\npdf_viewer_cmd = caf\xe9\n", "        pdf_viewer_cmd = caf\xe9\n"},
      {"never set", "list_fontsize = 12\n", "fontsize", "16", "list_fontsize = 12\nfontsize = 16\n",
       "              fontsize = 16\n"},
      {"never set, no final newline", "list_fontsize = 12", "fontsize", "16",
       "list_fontsize = 12\nfontsize = 16\n", "              fontsize = 16\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Config, modes and font size are reset for each case, so no case sees another's change.
    ConfigFile::reset();
    NuvMode::reset_all();
    BufferView::default_font_size = 14;
    std::string path = write(".nuvkrc", c.before);
    ASSERT_TRUE(load_path(path.c_str())) << err;
    std::string message;
    std::string option = c.option;
    // An option with a dot names a mode key. The mode's slot is its index in the_modes, and
    // get_mode_option_ln gives the line that sets the key, along with the file and row that
    // change_mode_key needs.
    size_t dot = option.find('.');
    if (dot == std::string::npos) {
      ASSERT_TRUE(option_text::change_global(c.option, c.value, message)) << message;
    } else {
      NuvMode* m = mode(option.substr(0, dot).c_str());
      ASSERT_TRUE(m);
      int slot = 0;
      while (NuvMode::the_modes[slot] != m) slot++;
      const char* file;
      int row;
      int line = ModeKeys::get_mode_option_ln(option.substr(dot + 1).c_str(), file, row, slot);
      ASSERT_GT(line, 0);
      ASSERT_TRUE(option_text::change_mode_key(m, row, file, line, c.value, message)) << message;
    }
    // update writes the changed file and keeps its previous contents in the .bak file next to it.
    ASSERT_TRUE(ConfigFile::update());
    EXPECT_EQ(read_file(path), c.after);
    EXPECT_EQ(read_file(path + ".bak"), c.before);
    int status;
    // The real program must still start from the rewritten file. Where a line is expected in `nuvk
    // -o`, the new value must appear in it.
    std::string out = dump(status);
    EXPECT_EQ(status, 0) << out;
    if (c.shown) EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

TEST_F(OptionWriteBack, UndoingAnAppendedOptionLeavesAnEmptyLineAndThePreviousValue) {
  BufferView::default_font_size = 14;
  std::string path = write(".nuvkrc", "list_fontsize = 12\n");
  ASSERT_TRUE(load_path(path.c_str())) << err;
  int before = BufferView::default_font_size;
  std::string message;
  ASSERT_TRUE(option_text::change_global("fontsize", "16", message));
  // Undoing the appended option leaves its line empty rather than removing it, and restores the
  // font size read at start-up. Redo writes the line back.
  ASSERT_TRUE(ConfigFile::undo());
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "list_fontsize = 12\n\n");
  EXPECT_EQ(BufferView::default_font_size, before);
  int status;
  dump(status);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(ConfigFile::redo());
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "list_fontsize = 12\nfontsize = 16\n");
}

TEST_F(OptionWriteBack, ALineThatNoLongerSetsTheOptionIsLeftAlone) {
  std::string path = write(".nuvkrc", "list_fontsize = 12\nfontsize = 14\n");
  ASSERT_TRUE(load_path(path.c_str())) << err;
  // Edited since start-up: line 2 now sets something else.
  write(".nuvkrc", "fontsize = 14\nlist_fontsize = 12\n");
  std::string message;
  ASSERT_TRUE(option_text::change_global("fontsize", "16", message));
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "fontsize = 14\nlist_fontsize = 12\nfontsize = 16\n");
}

}  // namespace
