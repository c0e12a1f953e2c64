#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/search/grep_scan.h"
#include "core/search/regex.h"

namespace {

struct Dir {
  std::string path;
  Dir() {
    char tmpl[] = "/tmp/nuvk-grep-XXXXXX";
    EXPECT_TRUE(mkdtemp(tmpl));
    path = tmpl;
  }
  ~Dir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path + "/" + name, std::ios::binary) << text;
  }
};

bool keep_c(const char* name, void*) {
  size_t n = strlen(name);
  return n >= 2 && !strcmp(name + n - 2, ".c");
}

// name:line of each hit, sorted, so that directory order does not matter.
std::string scan(const Dir& d, const char* pattern, bool only_c = false, int* result = nullptr) {
  EXPECT_EQ(my_re_comp(pattern), nullptr) << pattern;
  std::vector<GrepHit> hits;
  int r = grep_directory(d.path, only_c ? keep_c : nullptr, nullptr, hits);
  if (result) *result = r;
  std::vector<std::string> out;
  for (const GrepHit& h : hits) out.push_back(h.name + ":" + std::to_string(h.line));
  std::sort(out.begin(), out.end());
  std::string s;
  for (const std::string& o : out) s += (s.empty() ? "" : " ") + o;
  return s;
}

}  // namespace

// Each case is a directory of its own: the files, the pattern, the hits (line from 0).
TEST(GrepScan, FirstMatchingLineOfEachFile) {
  std::string long_line = std::string(20000, 'x') + "needle" + std::string(20000 - 6, 'y');
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* pattern;
    bool only_c;
    const char* hits;
  } cases[] = {
      {{{"a.c", "one\ntwo\nthe needle\nneedle\n"}, {"b.c", "none\n"}}, "needle", false, "a.c:2"},
      {{{"a.c", "needle\n"}, {"b.c", "x\nneedle"}}, "needle", false, "a.c:0 b.c:1"},
      {{{"a.c", "nothing\n"}}, "needle", false, ""},
      // A line longer than any read is one line: a match across a piece, the lines after it.
      {{{"long", "first\n" + long_line + "\nend\n"}}, "needle", false, "long:1"},
      {{{"long", "first\n" + long_line + "\nx\ny\nneedle here\n"}}, "needle h", false, "long:4"},
      {{{"big", std::string(300000, 'a') + std::string(300000, '\n') + "needle\n"}}, "^needle$",
       false, "big:300000"},
      // "$" at the line end, before a CR too; "." never takes the newline.
      {{{"crlf", "a\r\nfoo\r\n"}, {"lf", "foo bar\nfoo\n"}}, "foo$", false, "crlf:1 lf:1"},
      {{{"f", "ab\ncd\n"}}, "b.c", false, ""},
      {{{"f", "ab\ncd\n"}}, "b.", false, ""},
      // A NUL does not end a line.
      {{{"f", std::string("x\0y needle\n", 11)}}, "needle", false, "f:0"},
      // The text in the internal code: a UTF-8 file as the buffer would hold it.
      {{{"utf8", "plain\ncaf\xc3\xa9\n"}, {"latin1", "caf\xe9\n"}, {"other", "cafe\n"}},
       "caf\xe9", false, "latin1:0 utf8:1"},
      {{{"utf8", "caf\xc3\xa9!\n"}}, "caf.!", false, "utf8:0"},
      // Its characters of several bytes taken whole: "." and classes of any script; a Latin-1
      // file's bytes stay characters of their own.
      {{{"utf8", "ab\n\xe6\x97\xa5\xe6\x9c\xac x\n"}, {"latin1", "\xe6\x97\xa5\n"}},
       "[\xe6\x97\xa5][\xe6\x9c\xac]", false, "utf8:1"},
      {{{"utf8", "a\xe6\x97\xa5\n\xe6\x97\xa5\xe6\x9c\xac\n"}}, "[^\xe6\x97\xa5]\xe6\x9c\xac", false, ""},
      {{{"utf8", "x\n\xce\xb1\xce\xb2 \xf0\x9f\x8e\x89\n"}}, "^[\xce\xb1-\xcf\x89]*.\xf0\x9f\x8e\x89$", false, "utf8:1"},
      {{{"utf8", "x\n-\xe6\x97\xa5-\n"}}, "-.-", false, "utf8:1"},
      {{{"utf8", "x\n\xe6\x97\xa5\xe6\x97\xa5\xe6\x9c\xac\n"}}, "^\xe6\x97\xa5*\xe6\x9c\xac$", false, "utf8:1"},
      // The mode's suffixes; hidden and object files are never searched.
      {{{"a.c", "needle\n"}, {"a.txt", "needle\n"}}, "needle", true, "a.c:0"},
      {{{".hidden", "needle\n"}, {"x.o", "needle\n"}, {"y", "needle\n"}}, "needle", false, "y:0"},
      {{{std::string(98, 'n') + ".c", "q\nneedle\n"}}, "needle", false, nullptr},
      // Back-references, anchors and the automaton's lines.
      {{{"f", "abab\nxyxy\n"}}, "^\\(xy\\)\\1$", false, "f:1"},
      {{{"f", "count\nthe count of buffer\n"}}, "count.*buffer", false, "f:1"},
  };
  for (const Case& c : cases) {
    Dir d;
    for (const auto& f : c.files) d.put(f.first, f.second);
    std::string want = c.hits ? c.hits : c.files[0].first + ":1";   // the 100-byte name whole
    EXPECT_EQ(scan(d, c.pattern, c.only_c), want) << c.pattern << " / " << c.files[0].first;
  }
}

TEST(GrepScan, EveryFileOfALargeDirectoryIsSearched) {
  Dir d;
  for (int i = 0; i < 700; i++) d.put("f" + std::to_string(i), i == 650 ? "x\nneedle\n" : "x\n");
  EXPECT_EQ(scan(d, "needle"), "f650:1");
}

// Something that is no regular file is passed over at once: a FIFO without a writer would
// otherwise wait for ever.
TEST(GrepScan, FifosAndDirectoriesArePassedOver) {
  Dir d;
  ASSERT_EQ(mkfifo((d.path + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d.path + "/sub").c_str(), 0700), 0);
  d.put("sub/inner", "needle\n");
  d.put("z", "needle\n");
  EXPECT_EQ(scan(d, "needle"), "z:0");
}

TEST(GrepScan, CostlyPatternIsReportedNotTakenForNoMatch) {
  Dir d;
  d.put("f", std::string(20000, 'a') + "\n");
  int r = 0;
  scan(d, "\\(a*\\)a*a*a*a*\\1[0-9]", false, &r);
  EXPECT_EQ(r, -1);
  scan(d, "b", false, &r);
  EXPECT_EQ(r, 0);
  std::vector<GrepHit> hits;
  EXPECT_EQ(grep_directory(d.path + "/missing", nullptr, nullptr, hits), -2);
}

TEST(GrepScan, HitsCarryDeviceAndInode) {
  Dir d;
  d.put("f", "needle\n");
  ASSERT_EQ(my_re_comp("needle"), nullptr);
  std::vector<GrepHit> hits;
  ASSERT_EQ(grep_directory(d.path, nullptr, nullptr, hits), 0);
  ASSERT_EQ(hits.size(), 1u);
  struct stat st;
  ASSERT_EQ(stat((d.path + "/f").c_str(), &st), 0);
  EXPECT_EQ(hits[0].dev, st.st_dev);
  EXPECT_EQ(hits[0].ino, st.st_ino);
}
