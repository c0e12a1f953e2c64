#include <gtest/gtest.h>

#include <string>

#include "core/text/fit_text.h"

namespace {

// One unit a character, as a monospaced font draws them.
double chars(const std::string& s) {
  double n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

const std::string E = kEllipsis;

TEST(FitText, ShortenMiddleKeepsBothEndsAndTheEndFavoured) {
  struct Case { const char* text; double width; std::string want; };
  const Case cases[] = {
      {"file010.c", 9, "file010.c"},            // fits: unchanged
      {"file010.c", 8, "f" + E + "e010.c"},
      {"file011.c", 6, E + "011.c"},
      {"file011.c", 2, E + "c"},
      {"file011.c", 1, E},
      {"file011.c", 0, E},                      // nothing fits: the mark alone
      {"été_日本語.txt", 7, E + "本語.txt"},
      {"été_日本語.txt", 10, "é" + E + "_日本語.txt"},  // cut between characters, never inside one
  };
  for (const Case& c : cases) EXPECT_EQ(shorten_middle(c.text, c.width, chars), c.want) << c.text;
  // Two labels that differ near their end stay apart at every width that keeps 3 characters of the end.
  for (double w = 4; w < 12; w++)
    EXPECT_NE(shorten_middle("file010.c", w, chars), shorten_middle("file011.c", w, chars)) << w;
}

TEST(FitText, MessagesShowTheirStartAndShortenAPath) {
  struct Case { const char* text; double width; std::string want; };
  const Case cases[] = {
      {"Undid: load of /home/ann/u3", 40, "Undid: load of /home/ann/u3"},
      {"Undid: load of /home/ann/projects/deep/u3", 30,
       "Undid: load of /ho" + E + "cts/deep/u3"},
      // No path: the end goes, the count at the start stays.
      {"12 occurrences replaced in the buffer", 20, "12 occurrences repl" + E},
      // A path too narrow to say anything: the end goes instead.
      {"/usr/include/stdio.h: cannot open", 8, "/usr/in" + E},
      // The longest word with a slash is the path; the message's end stays when it fits.
      {"Wrote a/b to /very/long/path/of/the/file.txt now", 30,
       "Wrote a/b to /v" + E + "e/file.txt now"},
  };
  for (const Case& c : cases) {
    std::string got = fit_message(c.text, c.width, chars);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_LE(chars(got), c.width) << c.text;
  }
}

}  // namespace
