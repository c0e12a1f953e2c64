#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget/uri_list.h"

namespace {

// Every line of a dropped text, as "+name" (taken) or "-line" (refused).
std::vector<std::string> names(const std::string& text, int size = 256) {
  std::vector<std::string> out;
  std::vector<char> buf((size_t)size);
  int pos = 0;
  for (;;) {
    DroppedName r = next_dropped_name(text.data(), (int)text.size(), &pos, buf.data(), size);
    if (r == kNoMoreNames) break;
    out.push_back((r == kDroppedName ? "+" : "-") + std::string(buf.data()));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(DroppedNames, UriListIsDecoded) {
  EXPECT_EQ(names("file:///home/u/a%20b.txt\r\nfile:///tmp/%C3%A9t%c3%a9\r\n"),
            (V{"+/home/u/a b.txt", "+/tmp/\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(names("file://localhost/etc/hosts"), (V{"+/etc/hosts"}));
  // comments and empty lines of a uri list are skipped; a bad escape stays as it is
  EXPECT_EQ(names("# from a file manager\r\n\r\nfile:///a%zz%4"), (V{"+/a%zz%4"}));
}

TEST(DroppedNames, PlainNamesOneALine) {
  EXPECT_EQ(names("/tmp/one\n/tmp/two"), (V{"+/tmp/one", "+/tmp/two"}));
  EXPECT_EQ(names("/tmp/100%.txt\n"), (V{"+/tmp/100%.txt"}));   // no decoding outside URIs
  EXPECT_EQ(names(""), V{});
}

TEST(DroppedNames, NamesThatCannotBeOpenedAreRefused) {
  std::string long_name = "/" + std::string(255, 'x');            // 256 bytes: no room for NUL
  std::string fits = "/" + std::string(254, 'x');
  EXPECT_EQ(names(long_name + "\n/ok"), (V{"-" + long_name.substr(0, 255), "+/ok"}));
  EXPECT_EQ(names("file://" + fits), (V{"+" + fits}));
  // escapes shorten a URI: it is the decoded name that must fit
  std::string spaces;
  for (int i = 0; i < 30; i++) spaces += "%20";
  EXPECT_EQ(names("file:///" + std::string(200, 'a') + spaces),
            (V{"+/" + std::string(200, 'a') + std::string(30, ' ')}));
  EXPECT_EQ(names("file:///a" + std::string(300, 'b'))[0][0], '-');
  EXPECT_EQ(names("file:///a%00b"), (V{"-file:///a%00b"}));
  EXPECT_EQ(names("http://example.org/x\nfile://"), (V{"-http://example.org/x", "-file://"}));
  EXPECT_EQ(names(std::string("/a\0b", 4)), (V{"-/a"}));
  // a tiny buffer still gets a terminated (cut) copy of what was refused
  EXPECT_EQ(names("/abcdef", 4), (V{"-/ab"}));
}

}  // namespace
