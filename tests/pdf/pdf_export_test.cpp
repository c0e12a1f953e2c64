// Printing a pane's buffer into a PDF file and the two commands, checked in the written file
// with qpdf and poppler's tools.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "../commands/command_fixture.h"
#include "../commands/editor_window_stub.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "core/text/wide_chars.h"
#include "pdf/pdf_page.h"
#include "pdf_tools.h"

namespace {

class PdfExport : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    saved = pending_options;
    pending_options.pdf_font_size = 10;
    pending_options.pdf_hmargin = pending_options.pdf_vmargin = 15;
    pending_options.pdf_frame = pending_options.pdf_page_number = true;
    out = home + "/out.pdf";
  }
  void TearDown() override {
    pending_options = saved;
    w->edit = nullptr;
    CommandTest::TearDown();
  }
  void fill(const std::string& bytes) {
    w->value((const unsigned char*)bytes.c_str());
    w->move_point_to(w->buf_start);
  }
  int pages() {
    std::string info = run_output("pdfinfo '" + out + "'");
    size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : atoi(info.c_str() + at + 6);
  }
  std::string text_of_pdf() { return pdf_text(out, true); }

  PendingOptions saved;
  std::string out;
  EditorWindowStub window;
};

TEST_F(PdfExport, LinesPagesAndMargins) {
  fill("alpha\nbeta\ngamma\n");
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  EXPECT_EQ(file_text(out).rfind("%PDF-1.", 0), 0u);
  EXPECT_EQ(run_tool("qpdf --check '" + out + "'"), 0);
  EXPECT_EQ(pages(), 1);
  std::string text = text_of_pdf();
  for (const char* s : {"alpha", "beta", "gamma", "1"}) EXPECT_NE(text.find(s), std::string::npos) << s;
  EXPECT_LT(text.find("alpha"), text.find("beta"));
  // The text area starts 15 mm from the left edge.
  std::string bbox = run_output("pdftotext -bbox '" + out + "' -");
  size_t at = bbox.find("xMin=\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(atof(bbox.c_str() + at + 6), 42.52, 0.1) << bbox;

  // Courier 10 between margins of 15 mm holds 75 lines a page.
  std::string many;
  for (int i = 1; i <= 151; i++) many += "line " + std::to_string(i) + "\n";
  for (int n : {75, 76, 150, 151}) {
    fill(many.substr(0, many.find("line " + std::to_string(n + 1) + "\n")));
    ASSERT_TRUE(w->export_to_PDF(out.c_str()));
    EXPECT_EQ(pages(), (n + 74) / 75) << n << " lines";
  }

  fill("");
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  EXPECT_EQ(pages(), 1);
  EXPECT_NE(uncompressed(out).find(" re\nS"), std::string::npos);   // the frame
}

TEST_F(PdfExport, CharactersStylesAndLongLines) {
  // ¼ ½ ¾ € Œ œ ’ in the buffer's own codes, then a control character and an emoji.
  fill("\xBC \xBD \xBE \xA4 \xAA \xBA \xB4\na\x01z\n\x80 x\n" + std::string(300, 'w') + "\nred\n");
  // Without a mode the styles take the pane's own colours.
  NuvMode* mode = w->mode;
  w->mode = nullptr;
  const int red_style = 7;
  w->look.colours[red_style] = 0xff000000;
  w->style_map[red_style][1] = red_style;
  int red = (int)(strstr((const char*)w->buf_start, "red") - (const char*)w->buf_start);
  for (int i = 0; i < 3; i++) w->attr_start[red + i] = red_style;
  bool exported = w->export_to_PDF(out.c_str());
  w->mode = mode;
  ASSERT_TRUE(exported);
  std::string text = text_of_pdf();
  EXPECT_NE(text.find("¼ ½ ¾ € Œ œ ’"), std::string::npos) << text;
  EXPECT_NE(text.find("a^Az"), std::string::npos) << text;
  // The long line goes on over four rows, every character printed, each row but the last
  // marked as continued.
  EXPECT_EQ(count_of(text, "w"), 300);
  EXPECT_EQ(count_of(text, "w\n"), 4);
  size_t from = text.find("www");
  ASSERT_NE(from, std::string::npos);
  size_t len = text.find_first_not_of('w', from) - from;
  EXPECT_GT(len, 75u);
  EXPECT_LT(len, 100u);
  std::string qdf = uncompressed(out);
  EXPECT_NE(qdf.find("1 0 0 rg"), std::string::npos);
  EXPECT_GE(count_of(qdf, "/Subtype /Image"), 1);   // the emoji

  // A line of many pages goes on from page to page.
  fill(std::string(100000, 'm') + "\n");
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  EXPECT_EQ(pages(), (100000 / 83 + 74) / 75);
  EXPECT_EQ(count_of(pdf_text(out), "m"), 100000);
}

// Files as they are read: Latin-1 with CR-LF line ends, and UTF-8 whose characters the
// buffer keeps as raw sequences; every character comes back from the document.
TEST_F(PdfExport, LettersOfLatin1AndUtf8FilesComeBack) {
  struct Case {
    const char* bytes;
    const char* text;   // in UTF-8
  };
  const Case cases[] = {
      {"Gr\xFC\xDF" "e aus K\xF6ln, \xAB Stra\xDF" "e \xBB\r\n\xE9t\xE9\r\n",
       "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC2\xAB Stra\xC3\x9F" "e \xC2\xBB\n\xC3\xA9t\xC3\xA9"},
      {"\xC5\x92uvre \xE2\x82\xAC \xE2\x80\x99 \xC2\xA4 \xC2\xB4\n\xCE\xB1\xCE\xB2 \xD0\xB6 \xE6\x97\xA5\n",
       "\xC5\x92uvre \xE2\x82\xAC \xE2\x80\x99 \xC2\xA4 \xC2\xB4\n\xCE\xB1\xCE\xB2 \xD0\xB6 \xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    std::string file = home + "/letters.txt";
    std::ofstream(file, std::ios::binary) << c.bytes;
    ASSERT_TRUE(w->load_file(file.c_str())) << c.bytes;
    ASSERT_TRUE(w->export_to_PDF(out.c_str()));
    EXPECT_NE(pdf_text(out).find(c.text), std::string::npos) << pdf_text(out);
  }
}

TEST_F(PdfExport, AModesPdfFontsAndColoursComeFirst) {
  NuvMode::Spec spec;
  spec.name = "PdfTest";
  NuvMode* mode = new NuvMode(spec);
  NuvMode* before = w->mode;
  w->mode = mode;
  const int style = 9;
  w->style_map[style][1] = style;
  w->look.colours[style] = 0x00ff0000;          // the screen's green is not printed
  mode->pdf_colours[style] = 0x0000ff00;
  w->look.fonts[9].font = 9;                   // the pane's slot 9 holds Times-Bold
  mode->pdf_fonts[style] = (uint16_t)((style << 8) | 9);
  fill("plain styled\n");
  for (int i = 6; i < 12; i++) w->attr_start[i] = style;
  bool exported = w->export_to_PDF(out.c_str());
  w->mode = before;
  delete mode;
  ASSERT_TRUE(exported);
  std::string qdf = uncompressed(out);
  EXPECT_NE(qdf.find("0 0 1 rg"), std::string::npos);
  EXPECT_EQ(qdf.find("0 1 0 rg"), std::string::npos);
  EXPECT_NE(qdf.find("+DejaVuSerif-Bold"), std::string::npos);
  EXPECT_NE(text_of_pdf().find("plain styled"), std::string::npos);
}

TEST_F(PdfExport, OctalDisplayAndSoftBreaks) {
  fill("a\x01\x80z\nnext\n");
  w->octal = true;
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  EXPECT_NE(text_of_pdf().find("001 200 z"), std::string::npos) << text_of_pdf();
  w->octal = false;
  fill("one two\n");
  w->attr_start[3] = 0;
  w->buf_start[3] = '\n';
  w->attr_start[3] = NuvWidget::kSoftBreak;
  w->lines_stale = 1;
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  // The fold is marked by a pilcrow drawn, in the soft-wrap colour: the text read back holds
  // only the buffer's characters.
  std::string text = text_of_pdf();
  EXPECT_NE(text.find("one\ntwo"), std::string::npos) << text;
  EXPECT_EQ(text.find("¶"), std::string::npos) << text;
  // The mark's shape is one filled path more than the same text without the fold has.
  int fills = count_of(uncompressed(out), "\nf\n");
  fill("one two\n");
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  EXPECT_EQ(count_of(uncompressed(out), "\nf\n"), fills - 1);
}

TEST_F(PdfExport, FailuresLeaveNoFile) {
  fill("text\n");
  std::ofstream(home + "/plain") << "x";
  for (const std::string& bad : {std::string("/nonexistent/x.pdf"), home + "/plain/x.pdf"}) {
    EXPECT_FALSE(w->export_to_PDF(bad.c_str())) << bad;
    EXPECT_NE(access(bad.c_str(), F_OK), 0) << bad;
  }
  // A save that fails at the last step leaves the earlier file whole.
  ASSERT_TRUE(w->export_to_PDF(out.c_str()));
  std::string before = file_text(out);
  PDFPage::fail_next_save = true;
  fill("other text\n");
  EXPECT_FALSE(w->export_to_PDF(out.c_str()));
  EXPECT_EQ(file_text(out), before);

  // The command says so.
  w->edit = &window;
  std::string arg = "\"/nonexistent/x.pdf\"";
  EXPECT_FALSE(run(&NuvWidget::export_to_PDF, 1, (void*)arg.c_str()));
  EXPECT_TRUE(said("Cannot create PdfDoc object"));
  arg = " \"" + out + "\"";
  unlink(out.c_str());
  EXPECT_TRUE(run(&NuvWidget::export_to_PDF, 1, (void*)arg.c_str()));
  EXPECT_EQ(file_text(out).rfind("%PDF-1.", 0), 0u);
}

// An editor window that answers its questions as told and remembers them.
class AnsweringWindow : public EditorWindowStub {
public:
  bool answer = false;
  std::vector<std::string> asked;
  bool query_yes_no(const char* question, const char*) override {
    asked.push_back(question);
    return answer;
  }
};

TEST_F(PdfExport, ExportOverAFileKeepsItsModeAndLinksAndAsksForAReadOnlyOne) {
  fill("text\n");
  AnsweringWindow asking;
  w->edit = &asking;
  auto export_to = [&](const std::string& path) {
    std::string arg = "\"" + path + "\"";
    return run(&NuvWidget::export_to_PDF, 1, (void*)arg.c_str());
  };
  auto mode_of = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
  };
  std::string priv = home + "/private.pdf";
  std::ofstream(priv) << "old";
  chmod(priv.c_str(), 0600);
  EXPECT_TRUE(export_to(priv));
  EXPECT_EQ(file_text(priv).rfind("%PDF-1.", 0), 0u);
  EXPECT_EQ(mode_of(priv), 0600);
  EXPECT_TRUE(asking.asked.empty());

  // Through a link: the file it names is replaced, the link stays.
  std::string link = home + "/link.pdf";
  ASSERT_EQ(symlink("private.pdf", link.c_str()), 0);
  fill("through the link\n");
  EXPECT_TRUE(export_to(link));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(pdf_text(priv).find("through the link"), std::string::npos);
  EXPECT_EQ(mode_of(priv), 0600);
  // A link to a file not made yet is a link as well: the file is made, the link stays.
  std::string dangling = home + "/dangling.pdf", named = home + "/made-by-export.pdf";
  ASSERT_EQ(symlink("made-by-export.pdf", dangling.c_str()), 0);
  EXPECT_TRUE(export_to(dangling));
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(pdf_text(named).find("through the link"), std::string::npos);
  EXPECT_TRUE(asking.asked.empty());

  // A read-only file: the user is asked; no leaves it, yes replaces it keeping its mode.
  std::string ro = home + "/read-only.pdf";
  std::ofstream(ro) << "kept";
  chmod(ro.c_str(), 0444);
  EXPECT_FALSE(export_to(ro));
  ASSERT_EQ(asking.asked.size(), 1u);
  EXPECT_EQ(asking.asked[0], "File is read-only, replace it? [y/N]");
  EXPECT_TRUE(said("File not overwritten"));
  EXPECT_EQ(file_text(ro), "kept");
  asking.answer = true;
  EXPECT_TRUE(export_to(ro));
  EXPECT_EQ(asking.asked.size(), 2u);
  EXPECT_NE(pdf_text(ro).find("through the link"), std::string::npos);
  EXPECT_EQ(mode_of(ro), 0444);
  EXPECT_EQ(run_output("ls -A '" + home + "' | grep -c nuvk-save"), "0\n");
}

TEST_F(PdfExport, DefaultNameReplacesFromTheBaseNamesFirstDot) {
  struct Row {
    const char* file;
    const char* pdf;
  };
  const Row rows[] = {
      {"/home/john.doe/notes.second.txt", "/home/john.doe/notes.pdf"},
      {"/home/john/notes", "/home/john/notes.pdf"},
      {"/home/john/.profile", "/home/john/.profile.pdf"},
  };
  for (const Row& r : rows) {
    free(w->file_name);
    w->file_name = strdup(r.file);
    EXPECT_EQ(w->pdf_default_name(), r.pdf) << r.file;
  }
}

TEST_F(PdfExport, ViewStartsTheViewerOnOurOwnFile) {
  fill("shown\n");
  w->edit = &window;
  std::string got = home + "/viewer-got";
  std::string script = home + "/viewer.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf %s \"$1\" > '" << got << ".tmp'\nmv '" << got
                        << ".tmp' '" << got << "'\n";
  chmod(script.c_str(), 0755);
  std::string path = NuvWidget::pdf_view_path();
  ASSERT_FALSE(path.empty());
  unlink(path.c_str());

  char empty[] = "";
  pending_options.pdf_viewer_cmd = empty;
  EXPECT_FALSE(run(&NuvWidget::view_PDF, 1, nullptr));
  EXPECT_TRUE(said("No PDF viewer defined."));
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  pending_options.pdf_viewer_cmd = const_cast<char*>(script.c_str());
  EXPECT_TRUE(run(&NuvWidget::view_PDF, 1, nullptr));
  for (int i = 0; i < 500 && access(got.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(file_text(got), path);
  EXPECT_NE(path.find("/_nuvek.pdf"), std::string::npos);
  EXPECT_NE(run_output("pdftotext '" + path + "' -").find("shown"), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unlink(path.c_str());

  // A directory others may enter is not ours to print into: no export, no viewer.
  std::string dir = path.substr(0, path.rfind('/'));
  unlink(got.c_str());
  chmod(dir.c_str(), 0755);
  clear_messages();
  EXPECT_FALSE(run(&NuvWidget::view_PDF, 1, nullptr));
  chmod(dir.c_str(), 0700);
  EXPECT_TRUE(said("Cannot create PdfDoc object"));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // Nor is one that another user made first.
  if (geteuid() == 0 && chown(dir.c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(NuvWidget::pdf_view_path(), "");
    EXPECT_EQ(chown(dir.c_str(), 0, 0), 0);
  }
}

}  // namespace

namespace {

// The code points of UTF-8 text, sorted, blanks and direction marks left out: what a line
// holds whatever order a reader gives it back in.
std::vector<unsigned> letters_of(const std::string& s) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();) {
    int n;
    unsigned c = decode_utf8((const unsigned char*)s.data() + i, (int)(s.size() - i), n);
    i += (size_t)n;
    if (c != ' ' && c != '\n' && !(c >= 0x200E && c <= 0x200F) && !(c >= 0x202A && c <= 0x202E))
      out.push_back(c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PdfExport, EveryScriptComesBackAndEveryEmojiIsOnePicture) {
  struct Line {
    std::string text;     // in the file
    std::string back;     // read back from the document
    int pictures;         // emoji drawn
  };
  const std::string woman_coding = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
  const Line lines[] = {
      {"Latin caf\xC3\xA9 Gr\xC3\xBC\xC3\x9F" "e \xC5\x93uvre", "", 0},
      {"Greek \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", "", 0},
      {"Cyrillic \xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9", "", 0},
      {"Arabic \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "", 0},
      {"Hebrew \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "", 0},
      {"Devanagari \xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", "", 0},
      {"Thai \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", "", 0},
      {"CJK \xE4\xBD\xA0\xE5\xA5\xBD \xE3\x81\x93\xE3\x82\x93 \xEC\x95\x88\xEB\x85\x95", "", 0},
      {"marks e\xCC\x81 n\xCC\x83", "", 0},
      // Emoji are pictures, not text: one each, a sequence one too.
      {"thumb \xF0\x9F\x91\x8D party \xF0\x9F\x8E\x89 check \xE2\x9C\x85", "thumb party check", 3},
      {"coder " + woman_coding + " flag \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 wave \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD",
       "coder flag wave", 3},
      {"heart \xE2\x9D\xA4\xEF\xB8\x8F key 1\xEF\xB8\x8F\xE2\x83\xA3 again \xF0\x9F\x91\x8D" + woman_coding,
       "heart key again", 4},
      // A built-in emoji that a joiner carries on is the picture of the whole sequence.
      {"sigh \xF0\x9F\x98\xAE\xE2\x80\x8D\xF0\x9F\x92\xA8 alone \xF0\x9F\x98\xAE", "sigh alone", 2},
      // A character no installed font has is a box, not text.
      {"none \xF0\x9F\xAF\x80 here", "none here", 0},
  };
  std::string file = home + "/scripts.txt", all;
  int pictures = 0;
  for (const Line& l : lines) {
    all += l.text + "\n";
    pictures += l.pictures;
  }
  std::ofstream(file, std::ios::binary) << all;
  ASSERT_TRUE(w->load_file(file.c_str()));
  w->edit = &window;
  std::string arg = "\"" + out + "\"";
  ASSERT_TRUE(run(&NuvWidget::export_to_PDF, 1, (void*)arg.c_str()));
  EXPECT_TRUE(said("1 character no font has printed as boxes"));

  std::string text, warnings;
  EXPECT_EQ(run_tool("pdftotext -raw '" + out + "' - 2>" + home + "/warnings", &text), 0);
  warnings = file_text(home + "/warnings");
  EXPECT_EQ(warnings, "");
  for (const Line& l : lines) {
    const std::string& want = l.back.empty() ? l.text : l.back;
    // The line whose first word this is, wherever the reader puts it.
    std::string first = want.substr(0, want.find(' '));
    size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << first << " in " << text;
    std::string got = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(letters_of(got), letters_of(want)) << want << " came back as " << got;
  }
  EXPECT_EQ(pictures_drawn(out), pictures) << run_output("pdfimages -list '" + out + "'");
  EXPECT_EQ(run_tool("qpdf --check '" + out + "'"), 0);
  // Another reader takes the document as it is (its own notes on its build aside).
  std::string mutool;
  if (run_tool("mutool draw -F txt -o /dev/null '" + out + "'", &mutool) != 127) {
    std::string said_more;
    std::istringstream notes(mutool);
    for (std::string note; std::getline(notes, note);)
      if (note.find("warning") != std::string::npos && note.find("ICC") == std::string::npos)
        said_more += note + "\n";
    EXPECT_EQ(said_more, "");
  }
}

}  // namespace

namespace {

// A letter with combining marks takes the cell of the letter alone: what follows it stands
// where it stands after the precomposed letter, in the monospaced font as in the others.
TEST_F(PdfExport, CombiningMarksTakeNoCellOfTheirOwn) {
  struct Case {
    const char* composed;
    const char* decomposed;
  } cases[] = {
      {"\xC3\xA9", "e\xCC\x81"},
      {"\xC3\xB1", "n\xCC\x83"},
      {"\xE1\xBB\x87", "e\xCC\xA3\xCC\x82"},   // two marks, one below, one above
  };
  for (const Case& c : cases) {
    std::string file = home + "/marks.txt";
    std::ofstream(file, std::ios::binary) << "ab " << c.composed << " zz\nab " << c.decomposed << " yy\n";
    ASSERT_TRUE(w->load_file(file.c_str()));
    ASSERT_TRUE(w->export_to_PDF(out.c_str()));
    std::string bbox = run_output("pdftotext -bbox '" + out + "' -");
    auto x_of = [&](const char* word) {
      size_t at = bbox.find(std::string(">") + word + "<");
      if (at == std::string::npos) return -1.0;
      size_t x = bbox.rfind("xMin=\"", at);
      return atof(bbox.c_str() + x + 6);
    };
    EXPECT_GT(x_of("zz"), 0) << bbox;
    EXPECT_NEAR(x_of("yy"), x_of("zz"), 0.01) << c.decomposed;
    EXPECT_NE(pdf_text(out).find(c.decomposed), std::string::npos) << c.decomposed;
  }
}

}  // namespace
