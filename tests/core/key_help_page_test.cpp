#include <gtest/gtest.h>

#include <string>

#include "core/help/key_help_page.h"

namespace {

const char kFooter[] =
    "<center><font color=#0000cc size=-1><b>(Escape, Return or ^G to close this window)</b>"
    "</font></center>\n</body>\n</html>\n";

}  // namespace

TEST(KeyHelpPage, CommandPageByteForByte) {
  std::string page = key_help_page(0, 0xffffff00, "load-file", "^X^F", "C", "Loads a file.");
  EXPECT_EQ(page,
            std::string("<html>\n<body text=#000000 bgcolor=#ffffff>\n<br><kbd>load-file"
                        "&nbsp;&nbsp;&nbsp;<font color=#0000cc>^X^F</font></kbd>&nbsp;&nbsp;"
                        "<font color=#aa0000>(C mode)</font><p>Loads a file.\n") +
                kFooter);
  // Colours are 0xRRGGBB00: the low byte is not part of the colour.
  EXPECT_EQ(key_help_page(0x12345678, 0xabcdefff, "x", "", "m", "h").substr(0, 47),
            "<html>\n<body text=#123456 bgcolor=#abcdef>\n<br>");
}

TEST(KeyHelpPage, UnboundKeyPage) {
  EXPECT_EQ(unbound_key_page(0, 0xffffff00, "^Xq", "Fundamental"),
            std::string("<html>\n<body text=#000000 bgcolor=#ffffff>\n<br>The key <kbd>"
                        "<font color=#0000cc>^Xq</font></kbd> is not bound to any command in "
                        "<font color=#aa0000>Fundamental</font> mode.\n<br>") +
                kFooter);
}

// A help text longer than the page is cut; the footer that says how to close stays whole.
TEST(KeyHelpPage, LongHelpIsCutNeverTheFooter) {
  std::string help;
  while (help.size() < 5000) help += "word <i>x\xc3\xa9</i> ";
  std::string page = key_help_page(0, 0xffffff00, "cmd", "^A", "C", help.c_str());
  EXPECT_LE(page.size(), (size_t)kKeyHelpPageMax);
  EXPECT_GT(page.size(), (size_t)kKeyHelpPageMax - 40);
  ASSERT_GT(page.size(), sizeof kFooter);
  EXPECT_EQ(page.substr(page.size() - (sizeof kFooter - 1)), kFooter);
  std::string body = page.substr(0, page.size() - (sizeof kFooter - 1));
  // Neither half a tag nor half a character is left before the footer.
  EXPECT_EQ(body.back(), '\n');
  EXPECT_LE(body.rfind('<'), body.rfind('>') == std::string::npos ? 0 : body.rfind('>'));
  EXPECT_NE((unsigned char)body[body.size() - 2], 0xc3);
}

// Every text is escaped; a help keeps its own markup, and a cut never splits an entity.
TEST(KeyHelpPage, TextsAreEscapedAndTheHelpKeepsItsMarkup) {
  std::string page = key_help_page(0, 0xffffff00, "get-project-version", "^X<", "A&B",
                                   "An older one as \"<v>-<name>\", <i>numarg</i> times.");
  EXPECT_NE(page.find("<font color=#0000cc>^X&lt;</font>"), std::string::npos) << page;
  EXPECT_NE(page.find("(A&amp;B mode)"), std::string::npos) << page;
  EXPECT_NE(page.find("as \"&lt;v&gt;-&lt;name&gt;\", <i>numarg</i> times."), std::string::npos)
      << page;
  EXPECT_NE(unbound_key_page(0, 0, "^X>", "M").find("^X&gt;"), std::string::npos);
  std::string help;
  while (help.size() < 5000) help += "a<b ";
  std::string body = key_help_page(0, 0, "cmd", "^A", "C", help.c_str());
  body.resize(body.size() - (sizeof kFooter - 1));
  EXPECT_GT(body.rfind(';'), body.rfind('&')) << body.substr(body.size() - 20);
}
