#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "../pdf/pdf_tools.h"

// export-to-PDF through the real program: Esc x offers the file's name ending in ".pdf" and
// Return writes it, with every character of the text.

namespace {

TEST(PdfExportProgram, EscXThenReturnWritesTheOfferedFile) {
  E2eSession s;
  E2eSession::write_file(s.path("notes.second.txt"), "printed text\n");
  ASSERT_EQ(s.run_nuvk({"notes.second.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.second.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.second.txt", {"Escape", "x"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.second.txt", {"Return"}));
  ASSERT_TRUE(E2eSession::wait_for(s.path("notes.pdf")));
  EXPECT_EQ(E2eSession::read_file(s.path("notes.pdf")).rfind("%PDF-1.", 0), 0u);
}

// The name offered is the file's own, in its own bytes: a newline stays a newline, and the
// bytes of a UTF-8 character that look like the one-line field's newline stay that character.
TEST(PdfExportProgram, TheOfferedNameIsMadeOfTheFilesOwnCharacters) {
  struct Case {
    const char* file;
    const char* title;   // a part of the window's title to find it by
    const char* pdf;
  } cases[] = {
      {"new\nline.txt", "line.txt", "new\nline.pdf"},
      {"voil\xC3\xA0 \xC3\xA0 ok.txt", " ok.txt", "voil\xC3\xA0 \xC3\xA0 ok.pdf"},
  };
  for (const Case& c : cases) {
    E2eSession s;
    E2eSession::write_file(s.path(c.file), "printed text\n");
    ASSERT_EQ(s.run_nuvk({c.file}).status, 0) << c.pdf;
    ASSERT_TRUE(s.wait_window(c.title)) << c.pdf;
    ASSERT_TRUE(s.send_keys_to_prompt(c.title, {"Escape", "x"}));
    ASSERT_TRUE(s.send_keys_to_prompt(c.title, {"Return"}));
    EXPECT_TRUE(E2eSession::wait_for(s.path(c.pdf))) << c.pdf;
  }
}

// Letters without their spaces: the text read back from a PDF spaces its rows its own way, and
// gives no-break spaces back as blanks.
std::string without_blanks(std::string s) {
  for (const char* nbsp : {"\xC2\xA0", "\xE2\x80\xAF"})
    for (size_t at; (at = s.find(nbsp)) != std::string::npos;) s.replace(at, strlen(nbsp), " ");
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\f') out += c;
  return out;
}

TEST(PdfExportProgram, EveryCharacterOfATextComesBackInOrder) {
  E2eSession s;
  std::string text =
      "Fran\xC3\xA7" "ais : \xC2\xAB No\xC3\xABl \xC3\xA0 l\xE2\x80\x99" "\xC3\xA9t\xC3\xA9 \xC2\xBB, "
      "\xC5\x93uvre, c\xC5\x93ur, 12\xE2\x80\xAF\xE2\x82\xAC.\n"
      "Deutsch: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x80\x9E" "Anf\xC3\xBChrung\xE2\x80\x9C, Stra\xC3\x9F" "e.\n"
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC: \xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
      "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"
      "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9: \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
      "\xD1\x91\xD0\xB6\xD0\xB8\xD0\xBA\n"
      "\xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x98single\xE2\x80\x99 wait\xE2\x80\xA6 "
      "\xE2\x80\x93 \xE2\x80\xA2 \xC2\xB0 \xC2\xBD\n"
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82 "
      "\xE4\xB8\xAD\xE6\x96\x87 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\n";
  // A line of 511 characters, each group of ten numbered, wider than four rows.
  std::string long_line;
  for (int i = 0; long_line.size() < 511; i++) {
    char group[16];
    snprintf(group, sizeof group, "<%07d>", i);
    long_line += group;
  }
  long_line.resize(511);
  text += long_line + "\nsmile \xF0\x9F\x98\x80 end\n";
  E2eSession::write_file(s.path("mixed.txt"), text);
  ASSERT_EQ(s.run_nuvk({"mixed.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("mixed.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("mixed.txt", {"Escape", "x"}));
  ASSERT_TRUE(s.send_keys_to_prompt("mixed.txt", {"Return"}));
  std::string pdf = s.path("mixed.pdf");
  ASSERT_TRUE(E2eSession::wait_for(pdf));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(run_tool("qpdf --check '" + pdf + "'"), 0);
  // The emoji is the pane's picture, not text.
  std::string expected = text;
  expected.erase(expected.find("\xF0\x9F\x98\x80"), 4);
  std::string got = pdf_text(pdf);
  EXPECT_NE(without_blanks(got).find(without_blanks(expected)), std::string::npos)
      << without_blanks(got) << "\n" << without_blanks(expected);
  EXPECT_GE(count_of(uncompressed(pdf), "/Subtype /Image"), 1);
  // Read without a word of warning, the emoji one picture.
  std::string warnings;
  EXPECT_EQ(run_tool("pdftotext '" + pdf + "' /dev/null", &warnings), 0);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(pictures_drawn(pdf), 1);
}

// Over an existing PDF: a link stays a link, the file it names keeps its mode, and a read-only
// file is replaced only when the user says yes.
TEST(PdfExportProgram, ExportOverAnExistingPdfKeepsItsModeAndLinkAndAsksForAReadOnlyOne) {
  E2eSession s;
  E2eSession::write_file(s.path("notes.txt"), "printed text\n");
  std::string real = s.path("real.pdf"), pdf = s.path("notes.pdf");
  E2eSession::write_file(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.pdf", pdf.c_str()), 0);
  ASSERT_EQ(s.run_nuvk({"notes.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt"));
  // Each answer: the keys typed to one question.
  auto export_keys = [&](const std::vector<std::vector<std::string>>& answers) {
    if (!s.send_keys_to_prompt("notes.txt", {"Escape", "x"})) return false;
    if (!s.send_keys_to_prompt("notes.txt", {"Return"})) return false;   // the offered name
    for (const std::vector<std::string>& keys : answers)
      if (!s.send_keys_to_prompt("notes.txt", keys)) return false;
    return (bool)s.wait_quiet();
  };
  ASSERT_TRUE(export_keys({{"Return"}}));   // File exists, overwrite it? Yes
  ASSERT_TRUE(E2eSession::wait_until("the PDF written", [&] {
    return E2eSession::read_file(real).rfind("%PDF-1.", 0) == 0;
  }));
  struct stat st;
  ASSERT_EQ(lstat(pdf.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Read-only: the default answer keeps it.
  ASSERT_EQ(chmod(real.c_str(), 0444), 0);
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  ino_t before = st.st_ino;
  size_t mark = s.message_mark();
  ASSERT_TRUE(export_keys({{"Return"}, {"Return"}}));   // overwrite? Yes; read-only, replace? No
  EXPECT_TRUE(s.wait_message("File not overwritten", 5, mark)) << s.messages();
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before);
  ASSERT_TRUE(export_keys({{"Return"}, {"y", "Return"}}));
  EXPECT_TRUE(E2eSession::wait_until("the read-only PDF replaced", [&] {
    return stat(real.c_str(), &st) == 0 && st.st_ino != before;
  }));
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(run_tool("qpdf --check '" + real + "'"), 0);
}

}  // namespace
