// Global options, the mode list, mode keys and styles, and inheritance between modes. Built
// without the toolkit (no keymaps here: tests/modes checks those).
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/modes/builtin_startup.h"
#include "core/modes/mode_info.h"
#include "startup_fixture.h"

namespace {

using StartupOptions = StartupFixture;
using mode_key::kColourBase;
using mode_key::kFontBase;
using mode_key::kRegionBase;
using mode_key::kSubmodeBase;

TEST_F(StartupOptions, ValueForms) {
  // Every line is one value form; several are wrong on purpose, and the checks below read both the
  // stored values and the collected errors.
  load("selection_colour = #102030\n"
       "mono_selection_colour = #f0f0f0\n"
       "misspell_colour = #ff0000 [dot 2]\n"
       "highlight_colour = #112233 [dash 1]\n"
       "wheel_acceleration = 3 7\n"
       "lift_width = 5 6\n"
       "drag_tab_modifiers = Ctrl+Shift\n"
       "follow_mouse_modifiers = none\n"
       "pop_emoji = Shift+Alt_R\n"
       "pop_symbol = Shift+Alt_R\n"
       "info_path = /a(5):/b(12)\n"
       "dir_umask = /a(x)\n"
       "pdf_viewer_cmd = evince   \n");
  const DrawOptions& d = draw_options;
  EXPECT_EQ(d.default_selection_colour, 0x10203000u);
  // For a dark colour the border is each channel times 1.2, with the fraction dropped: 0x10, 0x20,
  // 0x30 become 19.2, 38.4, 57.6, stored as 0x13, 0x26, 0x39. For a light one each channel is
  // divided by 1.2: 0xf0 / 1.2 = 200 = 0xc8.
  EXPECT_EQ(d.default_selection_border_colour, 0x13263900u);   // x 1.2, dark
  EXPECT_EQ(d.mono_selection_border_colour, 0xc8c8c800u);      // / 1.2, light
  // The bracketed part lands in the low byte: [dot 2] gives 0x22 and [dash 1] gives 0x11.
  EXPECT_EQ(d.misspell_colour, 0xff000022u);
  EXPECT_EQ(d.default_highlight_colour, 0x11223311u);
  EXPECT_EQ(d.default_highlight_border_colour, 0xc8786400u);    // the second colour untouched
  EXPECT_EQ(event_options.wheel_normal, 3);
  EXPECT_EQ(event_options.wheel_accel, 7);
  EXPECT_EQ(d.lift_width, 5);
  // lift_width takes a single value: the first is kept and the pair is reported.
  EXPECT_NE(err.find("only one value expected, got two: '5 6'"), std::string::npos);
  EXPECT_EQ(pending_options.drag_tab_modifiers, 0x50000);
  EXPECT_EQ(pending_options.follow_mouse_modifiers, 0);
  EXPECT_EQ(event_options.pop_emoji, 0x2ffea);
  EXPECT_EQ(event_options.pop_symbol, 0x2ffea);
  // The second popup key equal to the first is reported, though pop_symbol still holds it.
  EXPECT_NE(err.find("Popup key 'Shift+Alt_R' already used."), std::string::npos);
  EXPECT_STREQ(pending_options.info_path, "/a(5):/b(12)");
  // dir_umask stays null after the malformed value.
  EXPECT_EQ(file_options.dir_umask, nullptr);
  EXPECT_NE(err.find("Bad syntax for \"info_path\", got: '/a(x)'"), std::string::npos);
  // Trailing blanks are kept in a value.
  EXPECT_STREQ(pending_options.pdf_viewer_cmd, "evince   ");
}

// The bounds of the ranges are taken; the startup error names the option and its range.
TEST_F(StartupOptions, IntegerRangesTakeTheirBounds) {
  // Each value sits at one end of its allowed range, and none may be refused.
  load("fontsize = 6\nquery_fontsize = 128\nnum_columns = 1000\nnum_lines = 2\n"
       "wm_y_offset = -16384\nwheel_acceleration = 1 100\ninfo_path = /tmp/():/home/(30)\n"
       "shape_timeout = 0\n");
  EXPECT_EQ(err.find("must be"), std::string::npos) << err;
  EXPECT_EQ(BufferView::default_font_size, 6);
  EXPECT_EQ(pending_options.num_columns, 1000);
  EXPECT_EQ(pending_options.num_lines, 2);
  EXPECT_EQ(pending_options.wm_y_offset, -16384);
  EXPECT_EQ(event_options.wheel_normal, 1);
  EXPECT_EQ(event_options.wheel_accel, 100);
  EXPECT_STREQ(pending_options.info_path, "/tmp/():/home/(30)");
  load("\nnum_lines = 100000\n");
  EXPECT_NE(err.find(":2: num_lines must be from 2 to 500, got: 100000"), std::string::npos)
      << err;
  EXPECT_EQ(pending_options.num_lines, 2);
}

TEST_F(StartupOptions, DumpBeginsWithTheColoursInDisplayOrder) {
  load("selection_colour = #102030\n");
  char* text = nullptr;
  size_t size = 0;
  // open_memstream collects the dump in a malloc'd buffer, which is copied into a string and then
  // freed.
  FILE* out = open_memstream(&text, &size);
  GlobalOptions::dump_options(out);
  fclose(out);
  std::string dump(text, size);
  free(text);
  // The dump starts at offset 0 with highlight_colour and its defaults, though only
  // selection_colour was set. Colours print as #rrggbb without the low byte, so 0x13263900 prints
  // as #132639.
  EXPECT_EQ(dump.find("\nGlobal options:\n\n      highlight_colour = #643c32 #c87864\n"), 0u);
  EXPECT_NE(dump.find("      selection_colour = #102030 #132639\n"), std::string::npos);
  // The default wheel pair prints as "2 2", and styles is left out of the dump.
  EXPECT_NE(dump.find("    wheel_acceleration = 2 2\n"), std::string::npos);
  EXPECT_EQ(dump.find("styles"), std::string::npos);
}

TEST_F(StartupOptions, LinesAreCountedFromOne) {
  load("\n\n\nshape_timeout = 800\n");
  const char* path;
  EXPECT_EQ(GlobalOptions::get_global_option_ln("shape_timeout", path), 4);
  EXPECT_EQ(std::string(path), dir + "/rc");
  EXPECT_EQ(GlobalOptions::get_global_option_ln("click_interval", path), 0);
  EXPECT_EQ(GlobalOptions::get_global_option_ln("no_such_option", path), -1);
}

TEST_F(StartupOptions, FirstRunWritesTheBuiltInTextOnceAndSaysSo) {
  // The path does not exist yet, so the first load returns false, writes the built-in text there
  // and says so. The second load reads that file without a message. A null path uses the built-in
  // text directly, and that text defines C.
  std::string path = dir + "/.nuvkrc";
  EXPECT_FALSE(load_path(path.c_str()));
  EXPECT_EQ(err, "No configuration file has been found;\nA standard one has been written in: '" +
                     path + "'\n");
  std::ifstream in(path);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, std::string(builtin_startup_text, builtin_startup_size));
  NuvMode::reset_all();
  EXPECT_TRUE(load_path(path.c_str()));
  EXPECT_EQ(err, "");
  NuvMode::reset_all();
  EXPECT_TRUE(load_path(nullptr));
  EXPECT_EQ(err, "Using the built-in configuration file ...\n");
  EXPECT_TRUE(mode("C"));
}

// Far more modes than a user adds languages; the limit, when reached, is reported with its
// file and line.
TEST_F(StartupOptions, ModeListHoldsAThousandModes) {
  const int max = NuvMode::kMaxModes;
  ASSERT_GE(max, 1000);
  std::string text;
  for (int i = 1; i < max; i++) text += "defmode M" + std::to_string(i) + " {\n tabsize: 5\n}\n";
  load(text);
  EXPECT_EQ(NuvMode::n_modes, max);
  EXPECT_FALSE(StartupFile::syntax_error);
  EXPECT_EQ(mode(("M" + std::to_string(max - 1)).c_str())->tabsize, 5);
  NuvMode::reset_all();
  load(text + "defmode Extra { }\n");
  EXPECT_EQ(NuvMode::n_modes, max);
  EXPECT_NE(err.find(":" + std::to_string(3 * (max - 1) + 1) + ": too many modes (max = " +
                     std::to_string(max) + ")\n"),
            std::string::npos)
      << err.substr(0, 300);
  EXPECT_EQ(mode("Extra"), nullptr);
  // The last slot still holds the last M mode; Extra was not placed.
  EXPECT_STREQ(NuvMode::the_modes[max - 1]->name, ("M" + std::to_string(max - 1)).c_str());
  // Fundamental still replaces its slot in a full list.
  NuvMode::reset_all();
  // A new Fundamental replaces slot 0 and so needs no free slot.
  load(text + "defmode Fundamental {\n tabsize: 3\n}\n");
  EXPECT_EQ(NuvMode::the_modes[0]->tabsize, 3);
}

TEST_F(StartupOptions, RedefinedModesAreRenamedAndFundamentalReplacesSlotZero) {
  // A value runs to the end of its line: the closing brace stands on a line of its own.
  load("defmode C {\n tabsize: 2\n}\ndefmode C {\n tabsize: 3\n}\ndefmode C {\n tabsize: 4\n}\n"
       "defmode D { }\ndefmode D { }\n"
       "defmode Fundamental {\n tabsize: 5\n}\n");
  // Repeated names get a suffix from a single counter shared by all names: the second and third C
  // become C-1 and C-2, and the second D becomes D-3.
  const char* names[] = {"Fundamental", "C", "C-1", "C-2", "D", "D-3"};
  ASSERT_EQ(NuvMode::n_modes, 6);
  for (int i = 0; i < 6; i++) EXPECT_STREQ(NuvMode::the_modes[i]->name, names[i]);
  EXPECT_EQ(mode("C-2")->tabsize, 4);
  EXPECT_EQ(NuvMode::the_modes[0]->tabsize, 5);
  EXPECT_EQ(BufferView::fundamental_mode, NuvMode::the_modes[0]);
  // The replaced Fundamental lives on as the parent of the modes made before.
  EXPECT_NE(mode("C")->parent, NuvMode::the_modes[0]);
  EXPECT_EQ(NuvMode::the_modes[0]->parent, mode("C")->parent);
  // Stepping past the last mode comes back to slot 0.
  EXPECT_EQ(NuvMode::next_mode(mode("D-3")), NuvMode::the_modes[0]);
}

TEST_F(StartupOptions, StyleKeysHaveTheirCodes) {
  // LineCommentStyle takes index 3 and ChangeStyle, in parentheses, is a second name for it;
  // BlockCommentStyle takes 4. Each style makes a region key, and its _colour, _font and _submode
  // keys add the same index to their own bases.
  load("styles = LineCommentStyle (ChangeStyle), BlockCommentStyle\n");
  const struct {
    const char* key;
    int code;
  } cases[] = {
      {"line_comment", kRegionBase + 3},   {"change", kRegionBase + 3},
      {"change_colour", kColourBase + 3},  {"change_font", kFontBase + 3},
      {"change_submode", kSubmodeBase + 3}, {"line_comment_colour", 107},
      {"block_comment_font", 45},          {"suffix", 0}, {"text_font", 43},
  };
  for (const auto& c : cases) {
    int row = ModeKeys::find_key(c.key);
    ASSERT_GE(row, 0) << c.key;
    EXPECT_EQ(ModeKeys::options[row].code, c.code) << c.key;
  }
  // The alias resolves to 3, and style2string gives back the first name.
  EXPECT_EQ(ModeKeys::string2style("ChangeStyle"), 3);
  EXPECT_STREQ(ModeKeys::style2string(3), "LineCommentStyle");
  // The comment styles are found at their indices in the styles list.
  EXPECT_TRUE(NuvMode::check_comment_style(false));
  EXPECT_EQ(NuvMode::line_comment_idx, 3);
  EXPECT_EQ(NuvMode::block_comment_idx, 4);
}

TEST_F(StartupOptions, StyleNamesAreChecked) {
  const struct {
    const char* styles;
    const char* message;
  } cases[] = {
      {"Style", "a style name must be made of letters or digits ending with 'Style'\n\tgot 'Style'"},
      {"Line_CommentStyle", "got 'Line_CommentStyle'"},
      {"TabsizeStyle", "duplicate option name: 'tabsize'"},
      {"AStyle, AStyle", "duplicate style name: 'AStyle'"},
  };
  for (const auto& c : cases) {
    NuvMode::reset_all();
    load(std::string("styles = ") + c.styles + "\n");
    EXPECT_NE(err.find(c.message), std::string::npos) << c.styles << "\n" << err;
  }
  // The longest name of capitals: its stem is nearly twice as long.
  NuvMode::reset_all();
  // Each capital after the first starts a new word of the key, so 58 capitals give "a" followed by
  // 57 "_a", a stem of 115 characters.
  std::string caps(58, 'A');
  load("styles = " + caps + "Style\n");
  std::string stem = "a";
  for (int i = 1; i < 58; i++) stem += "_a";
  EXPECT_GE(ModeKeys::find_key((stem + "_colour").c_str()), 0) << err;
  NuvMode::reset_all();
  std::string many = "styles = ";
  // 30 names, S0Style to S29Style, go over the limit of 29.
  for (int i = 0; i < 30; i++) many += (i ? ", S" : "S") + std::to_string(i) + "Style";
  load(many + "\n");
  EXPECT_NE(err.find("too many styles (max = 29)"), std::string::npos);
  EXPECT_EQ(ModeKeys::last_style(), 31);
}

TEST_F(StartupOptions, ModeKeyValues) {
  // Several values are out of range on purpose; each refused value leaves the field at its default
  // or inherited value.
  load("styles = LineCommentStyle, StringStyle\n"
       "defmode C {\n"
       "  priority: 12\n"
       "  tabsize: 0\n"
       "  user_font_offset_1: 6\n"
       "  user_font_offset_2: -5\n"
       "  user_font_offset_3: 5\n"
       "  string: \"'\" \"'\" true true false\n"
       "  line_comment: \"#\" \"$\" true false true false\n"
       "  line_comment_colour: #ff0000\n"
       "  string_colour: #00ff00 #0000ff\n"
       "  line_spacing_offset: 10\n"
       "  jump_type: misspell, accented\n"
       "  line_comment_font: sans-bold serif\n"
       "  text_font: user_font_8\n"
       "}\n"
       "defmode D {\n jump_type: misspell, nonsense\n line_spacing_offset: 11\n}\n");
  NuvMode* c = mode("C");
  ASSERT_TRUE(c);
  EXPECT_NE(err.find("Mode C: priority out of range [0-9]: 12"), std::string::npos);
  // The refused priority leaves 5 in its place.
  EXPECT_EQ(c->priority, 5);
  EXPECT_NE(err.find("tab equivalent out of range [1, 24] : 0"), std::string::npos);
  EXPECT_EQ(c->tabsize, 8);                 // inherited
  EXPECT_NE(err.find("font size offset out of range [-5, +5] : 6"), std::string::npos);
  EXPECT_EQ(c->user_font_size[0], 0);
  EXPECT_EQ(c->user_font_size[1], -5);
  EXPECT_EQ(c->user_font_size[2], 5);
  EXPECT_NE(err.find("Syntax error in open/close attr definition: '' ... ''"), std::string::npos) << err;
  // The string region's definition is refused, so region 4 stays unset, while the line_comment
  // region, with its four flags, gives 1 | 4.
  EXPECT_EQ(c->region_start[4], nullptr);
  EXPECT_STREQ(c->region_start[3], "#");
  EXPECT_EQ(c->region_flags[3], 1 | 4);
  // A single colour is stored shifted into the top three bytes and leaves the PDF colour black; a
  // second colour goes to the PDF.
  EXPECT_EQ(c->colours[3], 0xff000000u);
  EXPECT_EQ(c->pdf_colours[3], 0u);          // black in PDF
  EXPECT_EQ(c->pdf_colours[4], 0x0000ff00u);
  EXPECT_EQ(c->line_spacing_offset, 10);    // a value a user may choose, kept
  // The two listed spelling types combine into one bit set.
  EXPECT_EQ(c->jump_type, 2 | 8);
  EXPECT_EQ(c->font_of(3), 6);
  EXPECT_EQ(c->pdf_fonts[3] & 0xff, 8);
  // A font with no explicit number still reads the full byte.
  EXPECT_EQ(c->font_of(0), 20);             // the whole byte, not four bits
  EXPECT_TRUE(c->quote_regions || !c->region_start[4]);
  NuvMode* d = mode("D");
  EXPECT_NE(err.find("unknown spelling type: 'nonsense'"), std::string::npos);
  // One unknown spelling type turns the whole of D's jump_type into 255, and the refused spacing
  // offset of 11 leaves 0.
  EXPECT_EQ(d->jump_type, 255);
  EXPECT_NE(err.find("line spacing offset out of range [-10, +10] : 11"), std::string::npos);
  EXPECT_EQ(d->line_spacing_offset, 0);
}

TEST_F(StartupOptions, Inheritance) {
  // C sets most kinds of value, CPP overrides two of them, and Plain, Orphan and Sub show the
  // defaults from Fundamental, the unknown-base fallback and submode lookup by name.
  load("styles = LineCommentStyle, StringStyle\n"
       "defmode C {\n"
       "  tabsize: 4\n  auto_wrap: true\n  word_delimiters: ,;\n  charset: utf8\n"
       "  string: \"\\\"\" \"\\\"\" true true false false\n  string_colour: #123456\n"
       "  line_comment: \"//\" \"$\" true false false false\n"
       "  suffix: *.c\n  priority: 2\n  jump_type: misspell\n"
       "  string_submode: Sub\n"
       "}\n"
       "defmode CPP : C {\n  tabsize: 2\n  line_comment: none\n}\n"
       "defmode Plain {\n}\n"
       "defmode Orphan : NoSuchMode {\n}\n"
       "defmode Sub {\n}\n");
  NuvMode* c = mode("C");
  NuvMode* cpp = mode("CPP");
  NuvMode* f = NuvMode::the_modes[0];
  ASSERT_TRUE(c && cpp && mode("Plain") && mode("Orphan"));
  // Each row compares a value, or a comparison result stored as 0 or 1, with the value wanted.
  struct Case {
    const char* what;
    long long got, want;
  } cases[] = {
      {"own value", cpp->tabsize, 2},
      {"value from the parent", cpp->auto_wrap, 1},
      {"value from Fundamental", mode("Plain")->tabsize, f->tabsize},
      {"unknown base: Fundamental", mode("Orphan")->parent == f, 1},
      {"delimiters shared", cpp->word_delimiters == c->word_delimiters, 1},
      {"charset", cpp->utf8, 1},
      {"region from the parent", cpp->region_start[4] == c->region_start[4], 1},
      {"colour from the parent", cpp->colours[4], 0x12345600},
      {"region turned off", cpp->region_start[3] != nullptr && !*cpp->region_start[3], 1},
      {"suffix not inherited", cpp->suffix == nullptr, 1},
      {"priority not inherited", cpp->priority, 5},
      {"jump_type not inherited", cpp->jump_type, 127},
      {"owner of an inherited value", cpp->owner[NuvMode::kAutoWrap] == c, 1},
      {"owner of an own value", cpp->owner[NuvMode::kTabsize] == nullptr, 1},
      {"owner of Fundamental's value", mode("Plain")->owner[NuvMode::kTabsize] == f, 1},
      {"sub-mode resolved", c->submode[4] == mode("Sub"), 1},
      {"sub-mode inherited", cpp->submode[4] == mode("Sub"), 1},
      {"style 0 spelling-checked", c->region_flags[0], 4},
  };
  // The row's label names the failing check.
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
  // The given delimiters are appended after blank, tab and newline.
  EXPECT_STREQ(c->word_delimiters, " \t\n,;");
  // A misspelt base is said, and the start goes on.
  EXPECT_NE(err.find(": defmode Orphan: unknown base mode 'NoSuchMode', Fundamental is used\n"),
            std::string::npos) << err;
}

}  // namespace
