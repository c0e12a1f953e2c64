// The mode a file gets from its name and its content, with the built-in modes and small ones.
#include <zlib.h>

#include <string>
#include <vector>

#include "core/modes/mode_choice.h"
#include "startup_fixture.h"

namespace {

const unsigned char* U(const std::string& s) { return (const unsigned char*)s.data(); }

class ModeChoice : public StartupFixture {
protected:
  // The mode chosen for a name with the given content.
  std::string chosen(const char* name, const std::string& content, bool has_content = true) {
    mode_choice::Result r = mode_choice::choose(name, U(content), (int64_t)content.size(), has_content, false);
    return r.mode ? r.mode->name : "(none)";
  }
  std::string of_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "(unreadable)";
    std::vector<unsigned char> s(mode_choice::kSampleSize);
    bool gz = false;
    int n = mode_choice::read_sample(f, s.data(), (int)s.size(), gz);
    fclose(f);
    mode_choice::Result r = mode_choice::choose(path.c_str(), s.data(), n, true, gz);
    return r.mode ? r.mode->name : "(none)";
  }
  std::string gzip(const std::string& text) {
    std::string path = dir + "/tmp.gz";
    gzFile g = gzopen(path.c_str(), "wb");
    gzwrite(g, text.data(), (unsigned)text.size());
    gzclose(g);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(ModeChoice, BuiltinModesByNameAndContent) {
  ASSERT_TRUE(load_path(nullptr)) << err;
  struct Case {
    const char* name;
    std::string content;
    const char* mode;
  } cases[] = {
      {"/src/a.c", "int x;\n", "C"},
      {"/src/a.h", "#pragma once\n", "C"},
      {"/usr/include/c++/12/vector", "// -*- C++ -*-\n#ifndef _GLIBCXX_VECTOR\n", "C"},
      {"/usr/bin/script", "#!/bin/sh\necho hi\n", "Shell"},
      {"/usr/bin/tool", "#!/usr/bin/python3\nimport os\n", "Python"},
      {"/usr/bin/run", "#!/usr/bin/env bash\n", "Shell"},
      {"/p/Makefile", "all:\n\tcc x.c\n", "Makefile"},
      {"/p/x.php", "<?php echo 1;\n", "PHP"},
      {"/p/x.php.gz", "", "PHP"},
      {"/p/x.c.gz", "", "C"},
      {"/p/README", "Hello\n", "Text"},
      {"/p/notes", "plain words\n", "Fundamental"},
      {"/p/empty", "", "Fundamental"},
      {"/p/page", "<!DOCTYPE html>\n<html>\n", "HTML"},
      // A script that includes a line such as "#define" is still not C.
      {"/p/build", "#!/bin/sh\n#define nothing\n", "Shell"},
  };
  for (const Case& c : cases) EXPECT_EQ(chosen(c.name, c.content), c.mode) << c.name;
  // A binary file (not gzip) never gets a mode, whatever its name.
  std::string binary;
  for (int i = 0; i < 2000; i++) binary += (char)(i * 7 % 256);
  EXPECT_EQ(chosen("/p/a.c", binary), "Fundamental");
  EXPECT_EQ(chosen("/p/blob", binary), "Fundamental");
}

TEST_F(ModeChoice, RealFilesOfThisMachine) {
  ASSERT_TRUE(load_path(nullptr)) << err;
  EXPECT_EQ(of_file("/usr/include/stdio.h"), "C");
  if (std::ifstream("/usr/include/c++/12/vector")) EXPECT_EQ(of_file("/usr/include/c++/12/vector"), "C");
  std::string gz = write("prog.php.gz", gzip("<?php\necho 1;\n"));
  EXPECT_EQ(of_file(gz), "PHP");
  std::string script = write("noext", gzip("#!/bin/sh\necho\n"));
  EXPECT_EQ(of_file(script), "Shell");   // gzip content is looked at inflated
}

TEST_F(ModeChoice, SuffixCandidatesMagicAndPriority) {
  ASSERT_TRUE(load("defmode A {\n  suffix: *.x *.y\n  magic: ^alpha\n  priority: 5\n}\n"
                   "defmode B {\n  suffix: *.x\n  magic: ^beta|!^never\n  priority: 2\n}\n"
                   "defmode C {\n  magic: 1,2:^gamma\n  priority: 7\n}\n"
                   "defmode D {\n  magic: 3:^gamma\n  priority: 1\n}\n"))
      << err;
  EXPECT_EQ(chosen("f.y", ""), "A");                   // one candidate
  EXPECT_EQ(chosen("f.y.gz", ""), "A");                // every pattern also with .gz
  EXPECT_EQ(chosen("f.x", "alpha\n"), "A");            // the magic keeps A alone
  EXPECT_EQ(chosen("f.x", "beta\n"), "B");
  EXPECT_EQ(chosen("f.x", "nothing\n"), "B");          // neither matches: both stay, priority
  EXPECT_EQ(chosen("f.x", "beta\nnever\n"), "B");      // B dropped by its negative: A's magic
  EXPECT_EQ(chosen("f.x", "beta\nnever\nalpha\n"), "A");
  EXPECT_EQ(chosen("f.x", "", false), "B");            // no content: priority
  EXPECT_EQ(chosen("g", "gamma\n"), "C");              // line range 1-2
  EXPECT_EQ(chosen("g", "x\nx\ngamma\n"), "D");        // line 3 only
  EXPECT_EQ(chosen("g", "gamma\nx\ngamma\n"), "D");    // both: priority
}

TEST_F(ModeChoice, MagicScoresAndErrors) {
  std::string text = "#include <a>\n#include <b>\nint x;\n#!no\n";
  auto score = [&](const char* magic) {
    fflush(stderr);
    std::string path = dir + "/magic-err";
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    int s = mode_choice::magic_score(magic, U(text), U(text) + text.size());
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    err = ss.str();
    return s;
  };
  EXPECT_EQ(score("^#include"), 2);
  EXPECT_EQ(score("^#include|int"), 3);
  EXPECT_EQ(score("2:^#include"), 1);
  EXPECT_EQ(score("1,1:^#include"), 1);
  EXPECT_EQ(score("12 apples"), 0);                    // a number without a colon is pattern
  EXPECT_EQ(score("^#include|!^#!"), 0);
  EXPECT_EQ(score("5,3:foo"), -1);
  EXPECT_EQ(err, "magic: empty range '5,3:foo'\n");
  EXPECT_EQ(score("\\(x"), -1);                        // does not compile
  EXPECT_EQ(mode_choice::magic_score("x", U(text), U(text)), 0);   // empty sample
}

TEST_F(ModeChoice, OrderAfterSpellingIsConsistent) {
  ASSERT_TRUE(load("defmode A {\n  priority: 3\n}\ndefmode B {\n  priority: 1\n}\n"
                   "defmode C {\n  priority: 2\n}\n"))
      << err;
  NuvMode *a = mode("A"), *b = mode("B"), *c = mode("C");
  a->spell_score = 10.0f;
  b->spell_score = 12.5f;
  EXPECT_TRUE(mode_choice::score_before(b, a));         // less than 4 apart: priority
  b->spell_score = 14.5f;
  EXPECT_TRUE(mode_choice::score_before(a, b));         // 4 or more: the score
  // Scores 10, 13 and 16: pairwise the rule is not transitive; the sort still orders them
  // around the best score, the same way whatever the order given.
  a->spell_score = 10, a->priority = 3;
  b->spell_score = 13, b->priority = 1;
  c->spell_score = 16, c->priority = 0;
  std::vector<std::vector<NuvMode*>> orders = {{a, b, c}, {c, b, a}, {b, c, a}, {c, a, b}};
  for (auto& o : orders) {
    mode_choice::sort_candidates(o.data(), 3);
    EXPECT_EQ(o[0], b);
    EXPECT_EQ(o[1], a);
    EXPECT_EQ(o[2], c);
  }
}

TEST_F(ModeChoice, InflateShortAndBrokenSamples) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + "\n";
  std::string z = gzip(text);
  std::vector<unsigned char> out(40000);
  EXPECT_EQ(mode_choice::mem_inflate(U(z), (int)z.size(), out.data(), (int)out.size()), (int)text.size());
  EXPECT_EQ(std::string((char*)out.data(), text.size()), text);
  // A cut sample gives what it holds, a small output what fits.
  int part = mode_choice::mem_inflate(U(z), (int)z.size() / 2, out.data(), (int)out.size());
  EXPECT_GT(part, 0);
  EXPECT_EQ(std::string((char*)out.data(), part), text.substr(0, part));
  EXPECT_EQ(mode_choice::mem_inflate(U(z), (int)z.size(), out.data(), 100), 100);
  EXPECT_EQ(mode_choice::mem_inflate(U(z), 5, out.data(), 100), 0);
  std::string bad = z.substr(0, 10) + std::string(50, '\xff');
  EXPECT_EQ(mode_choice::mem_inflate(U(bad), (int)bad.size(), out.data(), 100), -1);
}

}  // namespace
