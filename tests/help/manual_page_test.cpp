// The generated manual: its frame, the sections in order, the mode list, the commands with
// their keys and modes, the settings with their values, and its bounds.
#include <regex>
#include <set>
#include <string>

#include "core/modes/builtin_startup.h"
#include "../core/startup_fixture.h"
#include "commands/keymap.h"
#include "help/manual_page.h"
#include "help/manual_save.h"
#include "core/help/html_page.h"
#include "help/manual_templates.h"
#include "modes/mode_hooks.h"

namespace {

// SetUp fills the command table, saves the default translation table and installs the mode hooks
// before the startup fixture runs. TearDown restores that table after the fixture's own teardown,
// so any change a loaded startup file makes to it does not reach later tests.
class ManualPage : public StartupFixture {
protected:
  void SetUp() override {
    NuvWidget::init_command_table();
    saved_default = NuvWidget::default_trans_table;
    install_mode_hooks();
    StartupFixture::SetUp();
  }
  void TearDown() override {
    StartupFixture::TearDown();
    NuvWidget::default_trans_table = saved_default;
  }
  // Loads the startup text, rebuilds the manual and returns a copy of it. Comparing strlen with
  // html_len checks that the stored length matches the text up to its first NUL.
  std::string page(const std::string& startup) {
    EXPECT_TRUE(load(startup)) << err;
    update_manual();
    EXPECT_EQ((int)strlen(html_doc), html_len);
    return std::string(html_doc, (size_t)html_len);
  }
  // Overlapping hits count, since each search restarts one past the last hit: "aaa" holds "aa"
  // twice.
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  NuvMap* saved_default = nullptr;
};

TEST_F(ManualPage, FrameSectionsAndAnchors) {
  EXPECT_TRUE(load_path(nullptr)) << err;   // the built-in startup file
  update_manual();
  std::string doc(html_doc, (size_t)html_len);
  // rfind with position 0 returns 0 only when the document begins with the given head.
  EXPECT_EQ(doc.rfind("<html>\n<head>\n<title>NUVEK online documentation</title>", 0), 0u);
  // Guards the substr below, which would throw on a document shorter than the sixteen-byte tail.
  ASSERT_GE(doc.size(), 16u);
  EXPECT_EQ(doc.substr(doc.size() - 16), "</body>\n</html>\n");
  EXPECT_EQ(count(doc, "</body>"), 1u);

  // Each title is searched from where the previous one was found, starting at the kbcom anchor, so
  // the titles must follow it in this order.
  size_t at = doc.find("<a name=kbcom></a>");
  ASSERT_NE(at, std::string::npos);
  const char* titles[] = {"3.1 Moves", "3.2 Insertions / Deletions", "3.3 Undo / Redo",
                          "3.4 Files", "3.5 Search / Replace", "3.6 Windows / Tabs",
                          "3.7 Miscellaneous"};
  for (const char* t : titles) {
    size_t next = doc.find(t, at);
    ASSERT_NE(next, std::string::npos) << t;
    at = next;
  }
  // Commands sit in their sections: a move before 3.2, a file command after 3.4.
  EXPECT_LT(doc.find("<a name=forward-char>"), doc.find("3.2 Insertions"));
  EXPECT_GT(doc.find("<a name=save-file>"), doc.find("3.4 Files"));

  // Every link to a place in the page has its anchor; setting links are not places.
  std::set<std::string> anchors;
  // The capture stops at a blank or '>', so only the first token after "name=" is taken as the
  // anchor.
  std::regex anchor("<a name=([^ >]+)>");
  for (std::sregex_iterator i(doc.begin(), doc.end(), anchor), e; i != e; ++i)
    anchors.insert((*i)[1]);
  std::regex link("<a href=#([^ >]+)>");
  int links = 0;
  for (std::sregex_iterator i(doc.begin(), doc.end(), link), e; i != e; ++i) {
    std::string target = (*i)[1];
    // The regex needs at least one character, so target[0] exists. A target beginning with '$'
    // goes to the viewer's setting-link hook and is not checked against the anchors.
    if (target[0] == '$') continue;
    links++;
    EXPECT_TRUE(anchors.count(target)) << "no anchor for #" << target;
  }
  // Requiring five checked links keeps the anchor check from passing on a page that has none.
  EXPECT_GE(links, 5);
  // These anchors must exist whether or not any link in the page points to them.
  for (const char* name : {"nuvk", "keys", "config", "settings", "globp", "modef", "magic",
                           "suffix", "keytable", "textfont", "keywords", "user_font_offset"})
    EXPECT_TRUE(anchors.count(name)) << name;
}

// The viewer reads the page without a complaint, and any cut of it without a fault.
// The saved page is valid HTML for tidy: every text put into it is escaped, the help of a
// command with angle brackets in it too.
TEST_F(ManualPage, TheSavedPageHasNoErrorForTidy) {
  // The user command's help contains '<', '>' and '&', each of which must come out as an entity.
  std::string doc = page("defcmd hello ( ) {\n  \"Puts <x> & y\"\n  insert-string(\"x\");\n}\n"
                         "defmode Text {\n  keytable: ^Xh exec-user-cmd (hello)\n}\n");
  EXPECT_NE(doc.find("Puts &lt;x&gt; &amp; y"), std::string::npos);
  EXPECT_NE(doc.find("as \"&lt;v&gt;-&lt;name&gt;\" beside"), std::string::npos);
  EXPECT_NE(doc.find("<i>numarg</i>"), std::string::npos);   // the help's own markup stays
  // mkdtemp rewrites the X's in place, so tmpl then names the directory that is removed at the
  // end.
  char tmpl[] = "/tmp/nuvk-tidy-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/NUVEK.html";
  std::string why;
  ASSERT_TRUE(save_manual_page(path.c_str(), doc.data(), doc.size(), why)) << why;
  std::string report;
  // tidy's -e option reports only errors and warnings, and -q drops its other output. Redirecting
  // stderr into the pipe puts the report where the loop below reads it.
  FILE* fp = popen(("tidy -e -q '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  char buf[4096];
  // Reads the pipe in 4096-byte pieces until fread returns zero.
  for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;) report.append(buf, n);
  int status = pclose(fp);
  // 0 clean, 1 warnings only, 2 errors.
  EXPECT_LT(WEXITSTATUS(status), 2) << report;
  EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
  unlink(path.c_str());
  rmdir(tmpl);
}

// For the duration of the parsing, stderr (descriptor 2) is pointed at a file so that whatever the
// parser prints can be read back afterwards.
TEST_F(ManualPage, ViewerReadsThePageAndItsPrefixes) {
  EXPECT_TRUE(load_path(nullptr)) << err;
  update_manual();
  std::string doc(html_doc, (size_t)html_len);
  std::string err_path = dir + "/parse-stderr";
  // Flushing before the switch keeps earlier buffered output out of the file.
  fflush(stderr);
  int saved = dup(2);
  int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // After dup2 the file is reachable as descriptor 2, so the descriptor from open is no longer
  // needed.
  dup2(fd, 2);
  close(fd);
  HtmlPage page;
  page.parse(doc.c_str(), 14);
  // The element count of the full page is taken before the cuts are parsed.
  const int elements = page.count();
  // The page is cut at every 211th byte, at points unrelated to its markup. Each prefix must parse
  // without a fault.
  for (size_t n = 0; n < doc.size(); n += 211) {
    HtmlPage cut;
    cut.parse(doc.substr(0, n).c_str(), 14);
  }
  // Flushing before the restore sends any buffered parser output to the file rather than to the
  // terminal.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  page = HtmlPage();
  std::ifstream in(err_path);
  std::string first_line;
  std::getline(in, first_line);
  EXPECT_GT(elements, 5000);
  EXPECT_EQ(first_line, "");   // the whole page is first: nothing said before its cuts
}

// The walk runs until the row whose name is null. Rows without an op are skipped, and every row
// with one needs non-empty help.
TEST_F(ManualPage, EveryBuiltCommandHasHelp) {
  for (const NuvWidget::KeyCommand* row = NuvWidget::all_cmd; row->name; row++)
    if (row->op) {
      EXPECT_TRUE(row->help && *row->help) << row->name << " has no help text";
    }
}

// Fundamental plus M1 to M8 gives nine modes, so that more than one line of mode links is needed.
TEST_F(ManualPage, NineModesMakeThreeLinesOfLinks) {
  std::string rc;
  for (int i = 1; i <= 8; i++) rc += "defmode M" + std::to_string(i) + " {\n}\n";
  std::string doc = page("defmode Fundamental {\n}\n" + rc);
  // Nine confirms that no other mode was defined beside the ones in this startup text.
  ASSERT_EQ(NuvMode::n_modes, 9);
  size_t list = doc.find("<b>2.4 Mode list</b>");
  // The mode list ends at the first closing tt, font and paragraph after its heading.
  size_t end = doc.find("</tt></font><p>\n", list);
  ASSERT_NE(end, std::string::npos);
  std::string modes = doc.substr(list, end - list);
  EXPECT_EQ(count(modes, "<a href=#$$"), 9u);
  // Two breaks mean three lines. The checks below place the first break between $$3 and $$4 and
  // the last between $$7 and $$8, so the lines hold four, four and one link.
  EXPECT_EQ(count(modes, "<br>"), 2u);
  for (int i = 0; i < 9; i++) EXPECT_NE(modes.find("<a href=#$$" + std::to_string(i) + ">"), std::string::npos);
  EXPECT_LT(modes.find("<a href=#$$3>"), modes.find("<br>"));
  EXPECT_GT(modes.find("<br>"), modes.find("<a href=#$$3>"));
  EXPECT_LT(modes.find("<br>"), modes.find("<a href=#$$4>"));
  EXPECT_LT(modes.rfind("<br>"), modes.find("<a href=#$$8>"));
  EXPECT_GT(modes.rfind("<br>"), modes.find("<a href=#$$7>"));
  // Names are padded to one width.
  EXPECT_NE(modes.find("<a href=#$$1>M1</a> &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                       "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"), std::string::npos);
}

TEST_F(ManualPage, CommandLinesNameTheirKeysAndMode) {
  // A command bound by no built-in keymap, bound in C only.
  const char* only_c = "insert-numarg";
  // find_command looks the row up by the command's name.
  const NuvWidget::KeyCommand* row = NuvWidget::find_command(only_c);
  ASSERT_TRUE(row && row->help);
  // No key of the default table reaches this command, so the ^T shown below can only come from the
  // C mode's keytable.
  ASSERT_EQ(NuvWidget::function_to_key(NuvWidget::default_trans_table, row->op, nullptr), nullptr);
  std::string doc = page("defmode C {\n  keytable: ^T insert-numarg\n}\n"
                         "defcmd hello ( ) {\n  \"Says hello\"\n  insert-string(\"hello\");\n}\n"
                         "defmode Text {\n  keytable: ^Xh exec-user-cmd (hello)\n}\n");
  // The expected line is the anchor, then the name, three blanks, the key in blue, two blanks and
  // the mode note in red.
  EXPECT_NE(doc.find("\t<li><a name=insert-numarg></a><kbd>insert-numarg&nbsp;&nbsp;&nbsp;"
                     "<font color=#0000cc>^T</font></kbd>&nbsp;&nbsp;"
                     "<font color=#aa0000>(C mode)</font><br>"),
            std::string::npos);
  // A Fundamental binding has no mode note.
  EXPECT_NE(doc.find("\t<li><a name=forward-char></a><kbd>forward-char&nbsp;&nbsp;&nbsp;"
                     "<font color=#0000cc>"),
            std::string::npos);
  // Only the forward-char item is searched, up to its closing li tag, for a mode note.
  size_t fc = doc.find("<a name=forward-char>");
  EXPECT_EQ(doc.substr(fc, doc.find("</li>", fc) - fc).find("mode)"), std::string::npos);
  // A command bound nowhere has no line; user commands come last with their help.
  EXPECT_EQ(doc.find("<a name=unbound-command>"), std::string::npos);
  size_t user = doc.find("<b>3.8 User commands</b>");
  ASSERT_NE(user, std::string::npos);
  EXPECT_GT(user, doc.find("3.7 Miscellaneous"));
  // The search starts at the 3.8 heading, so the hello line must lie in that section. It is the
  // last item, closing its own item and the list.
  EXPECT_NE(doc.find("<a name=hello></a><kbd>hello&nbsp;&nbsp;&nbsp;<font color=#0000cc>^Xh"
                     "</font></kbd>&nbsp;&nbsp;<font color=#aa0000>(Text mode)</font><br>"
                     "Says hello\n</li>\n</ul>\n",
                     user),
            std::string::npos);
}

TEST_F(ManualPage, SettingsShowTheirValues) {
  // Values carrying '<' and '&' test escaping, and the other values differ from the defaults, so
  // the page must show what was loaded.
  std::string doc = page("pdf_fontsize = 17\nbackground = #102030\npdf_viewer_cmd = a<b&c\n"
                         "near_pointer = true\n"
                         "defmode Text {\n  tabsize: 5\n  suffix: *.t<x>\n  text_font: sans\n"
                         "  ascii_quote: true\n}\n");
  EXPECT_NE(doc.find("<a href=#$@pdf_fontsize>pdf_fontsize</a> = 17<br>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=#$@background>background</a> = #102030<br>"), std::string::npos);
  // The '<' and '&' of the command value come out as entities.
  EXPECT_NE(doc.find("<a href=#$@pdf_viewer_cmd>pdf_viewer_cmd</a> = a&lt;b&amp;c<br>"),
            std::string::npos);
  EXPECT_NE(doc.find("<a href=#$@near_pointer>near_pointer</a> = true<br>"), std::string::npos);
  EXPECT_NE(doc.find("<body text=#"), std::string::npos);
  // Every global option but the style declaration is listed once.
  for (int i = 0; i < GlobalOptions::kCount; i++) {
    std::string name = GlobalOptions::g_options[i].name;
    size_t n = count(doc, "<a href=#$@" + name + ">" + name + "</a> = ");
    EXPECT_EQ(n, name == "styles" ? 0u : 1u) << name;
  }
  // Mode keys: the value of the first mode that sets them, or "(not set)".
  EXPECT_NE(doc.find("<a href=#$%tabsize>tabsize</a>: 5 (mode: Text)<br>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=#$%suffix>suffix</a>: *.t&lt;x&gt; (mode: Text)<br>"),
            std::string::npos);
  EXPECT_NE(doc.find("<a href=#$%magic>magic</a>: (not set)<br>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=#$%text_font>text_font</a>: sans (mode: Text)<br>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=#$%ascii_quote>ascii_quote</a>: true (mode: Text)<br>"),
            std::string::npos);
  // Options that the startup text does not set show a value and no mode note.
  EXPECT_NE(doc.find("<a href=#$%user_font_3>user_font_3</a>: Courier<br>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=#$%user_font_offset_2>user_font_offset_2</a>: 0<br>"),
            std::string::npos);
  // No placeholder is left unfilled.
  for (size_t at = doc.find("%s"); at != std::string::npos; at = doc.find("%s", at + 1))
    EXPECT_EQ(doc[at - 1], '$') << doc.substr(at - 20, 40);
}

TEST_F(ManualPage, StyleOptionsListOnlyStylesSomeModeSets) {
  // Three styles are declared. C sets options of the comment and long-winded heading styles only,
  // and the empty Text mode sets none.
  std::string doc = page("styles = StringStyle, CommentStyle, LongWindedHeadingStyle\n"
                         "defmode C {\n  comment_colour: #ff0000\n  comment_submode: Text\n"
                         "  long_winded_heading: \"<\" \">\" 0 0 0 0\n  long_winded_heading_font: sans\n}\n"
                         "defmode Text {\n}\n");
  size_t at = doc.find("<b>Style specific options</b>");
  ASSERT_NE(at, std::string::npos);
  // The block runs from its heading to the first closing of its blockquote, fonts and tt.
  std::string block = doc.substr(at, doc.find("</font></blockquote></font></tt>\n", at) - at);
  std::string blank;
  // Thirty-two blanks fill the region and font columns of a style that has neither.
  for (int i = 0; i < 32; i++) blank += "&nbsp;";   // no region, no font
  EXPECT_NE(block.find("<br>\n" + blank + "<a href=#$%comment_colour>comment_colour</a>"),
            std::string::npos);
  EXPECT_NE(block.find("<a href=#$%comment_submode>comment_submode</a>"), std::string::npos);
  // No mode sets comment_font, so it is left out even though its style is listed.
  EXPECT_EQ(block.find("comment_font"), std::string::npos);
  // A name longer than its column still has a blank after it.
  EXPECT_NE(block.find("long_winded_heading</a>&nbsp;<a href=#$%long_winded_heading_font>"),
            std::string::npos) << block;
  // No mode sets any option of StringStyle, so no option of that style appears in the block.
  EXPECT_EQ(block.find("string"), std::string::npos);
}

TEST_F(ManualPage, DefinedOptionIsEscapedAndBounded) {
  // Each '&' escapes to the five-byte "&amp;", so these 400 ampersands grow fivefold and the value
  // has to be cut.
  std::string amps(400, '&');
  EXPECT_TRUE(load("defmode Plain {\n  suffix: a<b>\n}\ndefmode Amp {\n  magic: " + amps +
                   "\n  suffix: x\n}\n"))
      << err;
  // One byte more than the bound leaves room for the terminator.
  char out[kDefinedOptionMax + 1];
  // Plain is the first mode that sets suffix, so its value is shown even though Amp sets suffix
  // too.
  ASSERT_TRUE(get_defined_option(mode_key::kSuffix, out));
  EXPECT_STREQ(out, "a&lt;b&gt; (mode: Plain)");
  // No mode sets charset, so the lookup gives null.
  EXPECT_EQ(get_defined_option(mode_key::kCharset, out), nullptr);
  // Escaped before the cut, cut between entities, the mode still named.
  ASSERT_TRUE(get_defined_option(mode_key::kMagic, out));
  std::string v = out;
  EXPECT_LE(v.size(), kDefinedOptionMax);
  const std::string note = " (mode: Amp)";
  ASSERT_GT(v.size(), note.size());
  EXPECT_EQ(v.substr(v.size() - note.size()), note);
  std::string value = v.substr(0, v.size() - note.size());
  // A length that is a multiple of five, with every five-byte piece equal to "&amp;", shows that
  // the cut fell between whole entities.
  EXPECT_EQ(value.size() % 5, 0u);
  for (size_t i = 0; i < value.size(); i += 5) EXPECT_EQ(value.substr(i, 5), "&amp;");
}

TEST_F(ManualPage, EscapeNeverCutsAnEntityOrACharacter) {
  struct Case {
    const char* text;
    size_t room;
    const char* out;
  } cases[] = {
      {"a<b", 100, "a&lt;b"},   {"a<b", 5, "a"},     {"a<b", 6, "a&lt;"},
      {"\xc3\xa9t\xc3\xa9", 3, "\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9", 2, ""}, {"x&y", 4, "x"},
      {"", 1, ""},
      // settings are Latin-1 inside: the page is UTF-8
      {"fran\xe7" "ais", 100, "fran\xc3\xa7" "ais"}, {"\xe9t\xe9", 3, "\xc3\xa9"},
  };
  // The room counts the terminator. "a&lt;" needs 5 bytes plus 1, so a room of 5 keeps only "a". A
  // two-byte é fits in 3 but not in 2, and a Latin-1 é becomes the same two UTF-8 bytes.
  for (const Case& c : cases) {
    char out[128];
    // The return value must equal the length of the text written.
    size_t n = html_escape(c.text, out, c.room);
    EXPECT_STREQ(out, c.out) << c.text << " in " << c.room;
    EXPECT_EQ(n, strlen(c.out));
  }
}

TEST_F(ManualPage, AnOverlongListingStillClosesThePage) {
  // User commands whose help fills more than the page: the listing stops, the page closes.
  std::string rc, keys;
  // 104 commands with 3000 bytes of help each make about 312,000 bytes of help. The test expects
  // the last command to be dropped.
  std::string help(3000, 'h');
  for (int i = 0; i < 104; i++) {
    std::string name = "cmd" + std::to_string(i);
    rc += "defcmd " + name + " ( ) {\n  \"" + help + "\"\n  insert-string(\"x\");\n}\n";
    // i % 52 maps 0–25 to a–z and 26–51 to A–Z: i = 30 gives 'E'. Commands 0–51 are bound under ^X
    // and 52–103 under '$', so i = 60 gets "$i".
    char letter = (char)(i % 52 < 26 ? 'a' + i % 52 : 'A' + i % 52 - 26);
    // Every binding after the first is joined to the one before by a backslash ending the line.
    keys += std::string(i ? "\\\n    " : "  keytable: ") + (i < 52 ? "^X" : "$") + letter +
            " exec-user-cmd (" + name + ")";
  }
  // Only the first 500 characters of the error text are printed.
  EXPECT_TRUE(load(rc + "defmode Text {\n" + keys + "\n}\n")) << err.substr(0, 500);
  update_manual();
  std::string doc(html_doc, (size_t)html_len);
  // The listing stops before the bound, and the page still ends with its closing tags.
  EXPECT_LT(doc.size(), kManualMax);
  EXPECT_EQ(doc.substr(doc.size() - 16), "</body>\n</html>\n");
  EXPECT_NE(doc.find("<a name=cmd0>"), std::string::npos);
  EXPECT_EQ(doc.find("<a name=cmd103>"), std::string::npos);
}

// Colour options are shown as the startup file writes them, to be found and copied.
TEST_F(ManualPage, ColourOptionsReadAsInTheStartupFile) {
  // The built-in startup text itself is loaded, so the colour values shown are the shipped ones.
  EXPECT_TRUE(load(std::string(builtin_startup_text))) << err;
  update_manual();
  const std::string doc(html_doc, (size_t)html_len);
  for (const char* line : {"fold_mark_colour = #00ffff", "selection_colour = #323c64 #6478c8",
                           "misspell_colour = #ff0000 [dot 2]", "background = #000000"}) {
    SCOPED_TRACE(line);
    // Each line must appear in the startup text as a whole line, so the test follows that text.
    ASSERT_NE(std::string(builtin_startup_text).find(std::string("\n") + line + "\n"),
              std::string::npos);
    // The name is the text before the first blank, and the value is what follows "= ": "background
    // = #000000" gives "background" and "#000000".
    const std::string name(line, strchr(line, ' ') - line);
    EXPECT_NE(doc.find(name + "</a> = " + (strchr(line, '=') + 2) + "<br>"), std::string::npos);
  }
}

TEST_F(ManualPage, TemplatesFillInOrder) {
  EXPECT_TRUE(load("fontsize = 21\n")) << err;
  char out[64];
  // The values of the first two names of the list, in order.
  ASSERT_STREQ(kManualOptionNames[0], "highlight_colour");
  ASSERT_STREQ(kManualOptionNames[1], "background");
  // Each "%s" takes the value of the next name in order, and "%%" gives a literal '%'.
  // highlight_colour fills in two colours and background one, each printed as six hex digits of
  // the value shifted right by eight bits.
  size_t n = update_man1(out, sizeof out, "<b>%s</b> 100%% %s");
  char expected[64];
  snprintf(expected, sizeof expected, "<b>#%6.6x #%6.6x</b> 100%% #%6.6x",
           draw_options.default_highlight_colour >> 8, draw_options.default_highlight_border_colour >> 8,
           draw_options.default_background_colour >> 8);
  EXPECT_STREQ(out, expected);
  EXPECT_EQ(n, strlen(out));
  // A template longer than the room stops before the piece that does not fit.
  char small[8];
  // Room 8 counts the terminator. The call returns 0 and leaves an empty, terminated buffer.
  n = update_man2(small, sizeof small, "<i>abcdef</i>");
  EXPECT_EQ(n, 0u);
  EXPECT_STREQ(small, "");
  // The name list and the first template agree: one placeholder per name.
  size_t names = 0;
  while (kManualOptionNames[names]) names++;
  size_t holes = 0;
  // The byte after each '%' is skipped, so "%%" counts as no placeholder and "%s" as one.
  for (const char* p = _html_man_1; *p; p++)
    if (p[0] == '%') holes += p[1] == 's', p++;
  EXPECT_EQ(holes, names);
  for (const char* t : {_html_man_2, _html_man_3}) {
    holes = 0;
    for (const char* p = t; *p; p++)
      if (p[0] == '%') holes += p[1] == 's', p++;
    // The second and third templates hold twenty placeholders each.
    EXPECT_EQ(holes, 20u);
  }
}

}  // namespace
