// The page writer alone: geometry, widths, images and fonts, checked in the written file with
// qpdf and poppler's tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf/pdf_page.h"
#include "pdf_tools.h"

namespace {

class PdfPageTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-pdfpage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { run_tool("rm -rf '" + dir + "'"); }
  std::string dir;
};

TEST_F(PdfPageTest, PageIsA4AndImagesKeepTheirProportions) {
  std::string png = dir + "/wide.png";
  ASSERT_EQ(run_tool("convert -size 100x50 xc:red '" + png + "'", nullptr), 0);
  std::ofstream(dir + "/bad.png") << "not a picture";
  PDFPage p;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.add_page());
  p.print_image(png.c_str(), 50, 60, 20);
  // Neither a missing nor a broken image nor another kind of file stops the document.
  p.print_image((dir + "/no.png").c_str(), 50, 100, 20);
  p.print_image((dir + "/bad.png").c_str(), 50, 100, 20);
  p.print_image((dir + "/wide.gif").c_str(), 50, 100, 20);
  const unsigned char junk[] = {1, 2, 3};
  p.print_image(junk, sizeof junk, 50, 100, 20);
  EXPECT_EQ(p.failed, 0u);
  std::string out = dir + "/page.pdf";
  ASSERT_TRUE(p.save(out.c_str()));
  EXPECT_NE(run_output("pdfinfo '" + out + "'").find("595.276 x 841.89 pts (A4)"),
            std::string::npos);
  std::string qdf = uncompressed(out);
  // 20 wide, 10 high, its top at y 60 below the top edge of an 841.89 high page.
  EXPECT_NE(qdf.find("20 0 0 10 50 -70 cm"), std::string::npos) << qdf;
  EXPECT_EQ(count_of(qdf, "/Subtype /Image"), 1);
}

TEST_F(PdfPageTest, WidthsAndTheFontAcrossAPageStart) {
  PDFPage p;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.add_page());
  p.set_font(4, 10);
  EXPECT_FLOAT_EQ(p.width("abc", -1), 18.06f);
  EXPECT_FLOAT_EQ(p.width("abcdef", 3), 18.06f);
  // Font numbers the table does not name print in the monospaced face.
  p.set_font(17, 10);
  EXPECT_STREQ(HPDF_Font_GetFontName(p.font), "DejaVuSansMono,Book");
  p.set_font(8, 12);
  p.page_number = false;
  p.begin_page(40, 40, 12, 500, 700, 1);
  EXPECT_STREQ(HPDF_Font_GetFontName(p.font), "DejaVuSerif,Book");
  EXPECT_FLOAT_EQ(p.font_size, 12);
  HPDF_Page_GRestore(p.page);
  // The page number does not change the font the text goes on in.
  p.page_number = true;
  p.begin_page(40, 40, 12, 500, 700, 2);
  EXPECT_STREQ(HPDF_Font_GetFontName(p.font), "DejaVuSerif,Book");
  EXPECT_FLOAT_EQ(p.font_size, 12);
  HPDF_Page_GRestore(p.page);
}

TEST_F(PdfPageTest, EveryCharacterPrintsInTheFirstFaceThatHasIt) {
  PDFPage p;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.add_page());
  p.set_font(4, 10);
  // Monospaced: Greek and Cyrillic in the face itself, ideographs twice as wide from the
  // CJK face.
  EXPECT_FLOAT_EQ(p.width("\xCE\xA9\xD0\x96", -1), 12.04f);
  EXPECT_FLOAT_EQ(p.width("\xE6\x97\xA5\xE6\x9C\xAC", -1), 20);
  // Whole characters fit or none.
  EXPECT_EQ(p.fit("a\xE6\x97\xA5" "b", 5, 16.1f), 4);
  EXPECT_EQ(p.fit("a\xE6\x97\xA5" "b", 5, 15.9f), 1);
  const std::string line = "caf\xC3\xA9 \xE2\x80\x94 \xCE\xB1\xCE\xB2 \xD0\xB6 \xE6\x97\xA5\xE6\x9C\xAC "
                           "\xEA\xB0\x80 \xE2\x86\x92";
  p.print(line.c_str(), 50, 60);
  std::string out = dir + "/fonts.pdf";
  ASSERT_TRUE(p.save(out.c_str()));
  EXPECT_EQ(run_tool("qpdf --check '" + out + "'"), 0);
  std::string fonts = run_output("pdffonts '" + out + "'");
  EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("WenQuanYiZenHeiMono"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "every font embedded\n" << fonts;
  EXPECT_NE(pdf_text(out).find(line), std::string::npos);
}

// Characters whose glyphs are made of other glyphs (an accent over a letter, a Greek letter
// drawn as its Latin twin, the pieces of a Hangul syllable) are drawn, not left blank.
TEST_F(PdfPageTest, GlyphsMadeOfPartsAreDrawn) {
  const char* const chars[] = {"\xCE\xB5", "\xCE\xBF", "\xCE\xAD", "\xCF\x8C", "\xD0\xB9",
                               "\xD1\x91", "\xC3\xA9", "\xED\x95\x9C", "\xEA\xB5\xAD",
                               "\xE6\x97\xA5"};
  const int n = sizeof chars / sizeof chars[0];
  PDFPage p;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.add_page());
  p.set_font(4, 20);
  for (int i = 0; i < n; i++) p.print(chars[i], 20 + 40 * i, 40);
  std::string out = dir + "/parts.pdf";
  ASSERT_TRUE(p.save(out.c_str()));
  for (int i = 0; i < n; i++) {
    // The cell of the character at 72 dpi (a point a pixel), in grey levels.
    run_tool("pdftoppm -r 72 -gray -singlefile -x " + std::to_string(18 + 40 * i) +
             " -y 20 -W 30 -H 30 '" + out + "' '" + dir + "/cell'");
    std::string pgm = file_text(dir + "/cell.pgm");
    size_t header = pgm.find("255\n");
    ASSERT_NE(header, std::string::npos) << chars[i];
    int dark = 0;
    for (size_t k = header + 4; k < pgm.size(); k++) dark += (unsigned char)pgm[k] < 128;
    EXPECT_GT(dark, 10) << chars[i] << " is blank";
  }
}

TEST_F(PdfPageTest, AFailedSaveChangesNothingOnDisk) {
  std::string out = dir + "/keep.pdf";
  std::ofstream(out) << "old";
  PDFPage p;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.add_page());
  PDFPage::fail_next_save = true;
  EXPECT_FALSE(p.save(out.c_str()));
  EXPECT_EQ(file_text(out), "old");
  EXPECT_EQ(run_output("ls -A '" + dir + "'"), "keep.pdf\n");   // no temporary left
  for (const char* bad : {"/nonexistent/x.pdf", "KEEP/x.pdf"}) {
    std::string target = bad;
    if (target.rfind("KEEP", 0) == 0) target.replace(0, 4, out);
    EXPECT_FALSE(p.save(target.c_str())) << target;
    EXPECT_NE(access(target.c_str(), F_OK), 0) << target;
  }
}

}  // namespace
