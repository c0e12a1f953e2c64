// The documentation window through the real program (shown, searched), saving the manual from
// the About window, in the program and in this process, and options edited through its links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include <fstream>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "../prompt/dialog_script.h"
#include "harness.h"
#include "core/help/doc_images.h"
#include "help/help_window.h"
#include "help/manual_page.h"
#include "help/nuv_html.h"
#include "core/modes/config_file.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "shared_display.h"
#include "help/about_window.h"
#include "shell/startup_file.h"
#include "shell/state_file.h"
#include "widget/drawing.h"

namespace {

// The title the documentation window is found by; the in-process tests also expect it as the
// window's label.
const char kTitle[] = "NUVEK Documentation";

// Turns text into xdotool key names, ending with Return unless told not to, so a search is typed
// and confirmed in one send; "ab" gives {"a", "b", "Return"}.
std::vector<std::string> typed(const std::string& text, bool with_return = true) {
  std::vector<std::string> keys = keys_of(text);
  if (with_return) keys.push_back("Return");
  return keys;
}

// What /tmp holds of the manual's pictures before a save: the test leaves a file of its own
// where none is, and removes afterwards only what the save made.
class TmpPictures {
public:
  // Records the bytes of each manual picture already in /tmp. When ukflag.png is absent it writes
  // a placeholder there first and records it too, so check() proves a save leaves an existing file
  // untouched.
  TmpPictures() {
    for (int i = 0; i < doc_image_count; i++) {
      std::string p = path(doc_images[i].name);
      if (access(p.c_str(), F_OK) == 0) before[p] = E2eSession::read_file(p);
    }
    std::string uk = path("ukflag.png");
    if (!before.count(uk)) {
      E2eSession::write_file(uk, "not a picture of the editor's");
      before[uk] = E2eSession::read_file(uk);
      made_uk = true;
    }
  }
  // Removes each picture that was not there before, and the placeholder this object wrote when
  // ukflag.png is among the manual's pictures; files that existed before stay.
  ~TmpPictures() {
    for (int i = 0; i < doc_image_count; i++) {
      std::string p = path(doc_images[i].name);
      if (!before.count(p) || (made_uk && p == path("ukflag.png"))) unlink(p.c_str());
    }
  }
  static std::string path(const std::string& name) { return "/tmp/" + name; }
  // Every picture is in /tmp as a PNG file, and what was there before is unchanged.
  void check() const {
    // Each picture must appear: a file present before must keep its recorded bytes, a new one must
    // start with the four-byte PNG signature.
    for (int i = 0; i < doc_image_count; i++) {
      std::string p = path(doc_images[i].name);
      ASSERT_TRUE(E2eSession::wait_for(p)) << p;
      std::string bytes = E2eSession::read_file(p);
      auto it = before.find(p);
      if (it != before.end()) {
        EXPECT_EQ(bytes, it->second) << p << " was changed";
      } else {
        EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << p;
      }
    }
  }

private:
  // Path of each picture found (or planted) before the save, mapped to its contents then.
  std::map<std::string, std::string> before;
  // True when the placeholder ukflag.png was written by this object, so the destructor deletes it.
  bool made_uk = false;
};

}  // namespace

TEST(HelpWindow, ShowsAndSearchesTheManual) {
  E2eSession s;
  E2eSession::write_file(s.path("f.txt"), "text\n");
  // The command exits with 0 before its window is awaited, so the window is found by waiting, not
  // by this call.
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  // Two Escapes in the editor window are expected to bring up the documentation window.
  ASSERT_TRUE(s.send_keys("f.txt", {"Escape", "Escape"}));
  ASSERT_TRUE(s.wait_window(kTitle)) << s.messages();

  // Taken before each send, so a message already logged by an earlier step cannot satisfy the next
  // wait.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys(kTitle, typed("zzqqxx")));
  EXPECT_TRUE(s.wait_message("No match", 5, mark)) << s.messages();

  mark = s.message_mark();
  // Six BackSpaces erase "zzqqxx" from the search entry before "twelve" is typed.
  std::vector<std::string> keys(6, "BackSpace");
  for (const std::string& k : typed("twelve")) keys.push_back(k);
  ASSERT_TRUE(s.send_keys(kTitle, keys));
  EXPECT_TRUE(s.wait_message("1 occurrence found", 5, mark)) << s.messages();

  // A command sought by the words of its name or help, not as it is written.
  const struct {
    const char* query;
    const char* said;
  } by_words[] = {{"save-file", "No match for 'save-file'; the command save-same-file"},
                  {"file save", "No match for 'file save'; the command save-same-file"}};
  // Length of the query in the entry, so the next erase removes exactly it; starts at 6 for
  // "twelve". Each character is one key (a blank is "space"), so strlen counts the keys.
  size_t typed_before = 6;
  for (const auto& c : by_words) {
    mark = s.message_mark();
    std::vector<std::string> erase(typed_before, "BackSpace");
    for (const std::string& k : typed(c.query)) erase.push_back(k);
    typed_before = strlen(c.query);
    ASSERT_TRUE(s.send_keys(kTitle, erase));
    EXPECT_TRUE(s.wait_message(c.said, 5, mark)) << s.messages();
  }
  // The first page lists the everyday keys.
  mark = s.message_mark();
  // Erases the last word query, e.g. 9 BackSpaces for "file save".
  std::vector<std::string> erase(typed_before, "BackSpace");
  for (const std::string& k : typed("find a command by word")) erase.push_back(k);
  ASSERT_TRUE(s.send_keys(kTitle, erase));
  EXPECT_TRUE(s.wait_message("1 occurrence found", 5, mark)) << s.messages();

  // ^G hides the window; Meta-H shows it again.
  ASSERT_TRUE(s.send_keys(kTitle, {"ctrl+g"}));
  // The xdotool search fails when no visible window has the title, so a failing search means the
  // window is hidden.
  EXPECT_TRUE(E2eSession::wait_until("the window hidden", [&] {
    return !s.xdotool({"search", "--onlyvisible", "--name", kTitle});
  }));
}

TEST(HelpWindow, SaveHtmlFromTheAboutWindow) {
  // Built before the session, so it is destroyed after the session has killed its processes and no
  // save can still be writing pictures.
  TmpPictures pictures;
  E2eSession s;
  // Without a startup file the program treats the start as its first and shows the About window.
  unlink(s.path(".nuvkrc").c_str());   // the first start shows the About window
  ASSERT_EQ(s.run_nuvk({}).status, 0);
  ASSERT_TRUE(s.wait_window("About NUVEK", 10)) << s.messages();
  // The window must be drawn and all events handled before clicking at fixed coordinates, or the
  // click can miss the button.
  ASSERT_TRUE(s.wait_quiet());
  // The "Save HTML" button.
  size_t mark = s.message_mark();
  // Moves the pointer to 305,277 inside the first window titled "About NUVEK", where the Save HTML
  // button is expected, and clicks button 1.
  ASSERT_TRUE(s.xdotool({"search", "--name", "About NUVEK", "mousemove", "--window", "%1", "305",
                         "277", "click", "1"}));
  std::string saved = "Saved in " + s.path("NUVEK.html");
  EXPECT_TRUE(s.wait_message(saved, 10, mark)) << s.messages();
  std::string page = E2eSession::read_file(s.path("NUVEK.html"));
  // rfind with position 0 matches only at the start, so this checks the page begins with this
  // header.
  EXPECT_EQ(page.rfind("<html>\n<head>\n<title>NUVEK online documentation</title>", 0), 0u);
  // Asserted first so the substr below cannot be given a negative start.
  ASSERT_GT(page.size(), 16u);
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  // Valid for tidy: warnings at most (status 1), no error.
  std::string report;
  // tidy -e reports only errors and warnings, -q drops the summary, and 2>&1 puts its report on
  // the pipe read here.
  FILE* fp = popen(("tidy -e -q '" + s.path("NUVEK.html") + "' 2>&1").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;) report.append(buf, n);
  int status = pclose(fp);
  // An exit status of 0 or 1 (no problems, or warnings only) passes; the report is printed when it
  // does not.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << report;
  EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
  pictures.check();
}

namespace {

class HelpInProcess : public ::testing::Test {
protected:
  // Each in-process test draws its windows on the display shared by these tests.
  void SetUp() override { open_shared_display(); }
};

}  // namespace

TEST_F(HelpInProcess, SavedPageIsThePageShown) {
  TmpPictures pictures;
  Fl_Button button(0, 0, 90, 25, "Save HTML");
  Fl_Box label(0, 0, 300, 20);
  // Calling the callback directly saves into NuvWidget::home_dir and updates this button and label
  // as a click would.
  save_manual_cb(&button, &label);
  std::string path = std::string(NuvWidget::home_dir) + "/NUVEK.html";
  EXPECT_STREQ(button.label(), "Saved");
  EXPECT_FALSE(button.active());
  EXPECT_EQ(std::string(label.label()), "Saved in " + path);
  ASSERT_TRUE(html_doc);
  // The saved file must be byte for byte the html_len bytes of html_doc, the page the window
  // shows.
  EXPECT_EQ(E2eSession::read_file(path), std::string(html_doc, (size_t)html_len));
  pictures.check();
  unlink(path.c_str());
}

TEST_F(HelpInProcess, FailedSaveSaysWhyAndKeepsTheButton) {
  char* home = NuvWidget::home_dir;
  std::string missing = std::string(home) + "/no-such-dir";
  // home_dir is a char*, so the missing directory's buffer is lent; it is restored right after the
  // call so later tests write to the real home.
  NuvWidget::home_dir = &missing[0];
  Fl_Button button(0, 0, 90, 25, "Save HTML");
  Fl_Box label(0, 0, 300, 20);
  save_manual_cb(&button, &label);
  NuvWidget::home_dir = home;
  EXPECT_STREQ(button.label(), "Save HTML");
  EXPECT_TRUE(button.active());
  // The label may be null when nothing was set; an empty string then makes the finds fail with a
  // message.
  std::string why = label.label() ? label.label() : "";
  EXPECT_NE(why.find(missing + "/NUVEK.html"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

TEST_F(HelpInProcess, WindowKeepsItsPlaceAcrossRegeneration) {
  show_manual_cb(-1, nullptr);
  Fl_Window* w = help_window();
  ASSERT_TRUE(w);
  EXPECT_STREQ(w->label(), kTitle);
  EXPECT_EQ(w->w(), 810);
  EXPECT_EQ(w->h(), 900);
  show_manual_cb(3300, nullptr);   // among the lines of the settings
  // Lets the window lay out and scroll, so the top line read next is the one shown.
  Fl::wait(0.05);
  int line = get_help_topline();
  EXPECT_GT(line, 0);
  // Regenerates the page; the line first in view is put back 40 pixels below the top, hence the
  // tolerance of 60.
  update_help();
  // The line that was first in view is in view again, 40 pixels below the top.
  EXPECT_NEAR(get_help_topline(), line, 60);
  int l, x, y;
  // True while the window is shown, filling its top line and position; false once hidden.
  EXPECT_TRUE(help_location(l, x, y));
  EXPECT_EQ(l, get_help_topline());
  // The page can be written out as it is shown.
  char* text = nullptr;
  size_t size = 0;
  // open_memstream gives a FILE that writes into a growing buffer; passed a FILE, show_manual_cb
  // writes the page there. fclose sets text and size before they are read.
  FILE* out = open_memstream(&text, &size);
  show_manual_cb(-1, out);
  fclose(out);
  EXPECT_EQ(std::string(text, size), std::string(html_doc, (size_t)html_len));
  free(text);
  w->hide();
  EXPECT_FALSE(help_location(l, x, y));
}

// ---- options edited through the page's links

namespace {

// Depth-first search of the group's children for the first NuvHTML; nullptr when the tree holds
// none.
NuvHTML* viewer_of(Fl_Group* g) {
  for (int i = 0; i < g->children(); i++) {
    if (NuvHTML* v = dynamic_cast<NuvHTML*>(g->child(i))) return v;
    if (Fl_Group* sub = g->child(i)->as_group())
      if (NuvHTML* v = viewer_of(sub)) return v;
  }
  return nullptr;
}

class HelpOptions : public ::testing::Test {
protected:
  // Saves pending_options for TearDown, writes a startup file with two settings, resets modes and
  // config, and reads the file. exit_on_syntax is cleared so a syntax error cannot end the test
  // process; TearDown sets it back.
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    saved_pending = pending_options;
    ConfigFile::reset();
    rc = shared_session().path(".nuvkrc");
    std::ofstream(rc, std::ios::binary) << "fontsize = 14\npdf_fontsize = 11\n";
    NuvMode::reset_all();
    GlobalOptions::reset_locations();
    ASSERT_TRUE(read_startup_file(rc.c_str()));
    StartupFile::exit_on_syntax = false;
  }
  void TearDown() override {
    if (help_window()) help_window()->hide();
    pending_options = saved_pending;
    ConfigFile::reset();
    NuvMode::reset_all();
    StartupFile::exit_on_syntax = true;
  }
  std::string rc;
  PendingOptions saved_pending;
};

}  // namespace

TEST_F(HelpOptions, ALinkEditsTheOptionInPlaceAndClosingWritesItBack) {
  show_manual_cb(3300, nullptr);
  Fl::wait(0.05);
  NuvHTML* view = viewer_of(help_window());
  ASSERT_TRUE(view);
  const int line = get_help_topline();
  ASSERT_GT(line, 0);
  // The click on "pdf_fontsize" hands its link to the window, which asks in its prompt line.
  DialogScript script;
  // Answers the window's prompt with 17 once the query waits for keys; before that it does
  // nothing.
  script.add([] {
    Query* q = help_query();
    if (!q || !q->is_waiting()) return;
    q->entry->value((const unsigned char*)"17");
    q->confirm();
  });
  script.start();
  ASSERT_TRUE(NuvHTML::setting_link_hook);
  // Called the way a click on the "pdf_fontsize" link would call it; it returns after the prompt
  // has been answered.
  NuvHTML::setting_link_hook(view, "$@pdf_fontsize", NuvHTML::setting_link_data);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(pending_options.pdf_font_size, 17);
  // The page was made again with the new value, and shows the same place.
  ASSERT_TRUE(html_doc);
  EXPECT_NE(std::string(html_doc).find("pdf_fontsize</a> = 17<br>"), std::string::npos);
  EXPECT_NEAR(get_help_topline(), line, 60);
  // Closing the window writes the startup file.
  help_window()->do_callback();
  EXPECT_FALSE(help_window()->shown());
  std::string text = E2eSession::read_file(rc);
  EXPECT_EQ(text, "fontsize = 14\npdf_fontsize = 17\n");
}

TEST_F(HelpInProcess, TheStateFileKeepsTheWindowsPlace) {
  show_manual_cb(2000, nullptr);
  Fl::wait(0.05);
  ASSERT_TRUE(save_state(false));
  const std::string state = std::string(NuvWidget::home_dir) + "/.flstate";
  std::string text = E2eSession::read_file(state);
  // Room for "help_location = " and three ints.
  char expected[80];
  snprintf(expected, sizeof expected, "help_location = %d %d %d\n", get_help_topline(),
           help_window()->x(), help_window()->y());
  // Only the first line of the state file, with its newline, must be the help location: top line,
  // then x and y.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), expected);
  EXPECT_GT(get_help_topline(), 0);

  // Read back: the manual is shown at that line, where the window was.
  help_window()->hide();
  ASSERT_TRUE(save_state(false));
  // Once the window is hidden the saved location is -1 0 0.
  EXPECT_EQ(E2eSession::read_file(state).rfind("help_location = -1 0 0\n", 0), 0u);
  E2eSession::write_file(state, "help_location = 1500 30 40\nsearch_pattern = ''\n");
  restore_state(state.c_str(), false);
  ASSERT_TRUE(help_window()->shown());
  EXPECT_NEAR(get_help_topline(), 1500, 1);
  EXPECT_EQ(help_window()->x(), 30);
  EXPECT_EQ(help_window()->y(), 40);
  help_window()->hide();
  unlink(state.c_str());
}

TEST_F(HelpInProcess, TheAboutWindowOpensTheManual) {
  // Hidden first, so shown() below proves this test's key opened the window.
  if (help_window()) help_window()->hide();
  about_cb(nullptr, (void*)1);
  Fl_Window* about = about_window();
  ASSERT_TRUE(about);
  // Sets FLTK's event globals as a plain 'd' key press would, so handle(FL_KEYBOARD) sees that
  // key; a return of 1 means the About window used it.
  Fl::e_keysym = 'd';
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>("d");
  Fl::e_length = 1;
  EXPECT_EQ(about->handle(FL_KEYBOARD), 1);
  ASSERT_TRUE(help_window());
  EXPECT_TRUE(help_window()->shown());
  help_window()->hide();
  // Clicks the "User Manual" button by running its callback, which must show the manual again.
  for (int i = 0; i < about->children(); i++)
    if (about->child(i)->label() && !strcmp(about->child(i)->label(), "User Manual"))
      about->child(i)->do_callback();
  EXPECT_TRUE(help_window()->shown());
  help_window()->hide();
  about->hide();
}
