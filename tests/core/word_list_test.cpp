// Word lists: reading (plain, gzip, UTF-8, any line ends), sorted copies, lookups, use counts,
// language and additions to a personal list. Built without the toolkit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/spelling/word_list.h"

namespace {

class WordListTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-words-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    const char* h = getenv("HOME");
    saved_home = h ? h : "";
    setenv("HOME", (dir + "/home").c_str(), 1);
    mkdir((dir + "/home").c_str(), 0755);
  }
  void TearDown() override {
    free_word_lists();
    setenv("HOME", saved_home.c_str(), 1);
    chmod((dir + "/ro.txt").c_str(), 0644);
    std::filesystem::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string write_gz(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    gzFile gz = gzopen(p.c_str(), "wb");
    gzwrite(gz, text.data(), (unsigned)text.size());
    gzclose(gz);
    return p;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string read_gz(const std::string& p) {
    gzFile gz = gzopen(p.c_str(), "rb");
    if (!gz) return "<none>";
    std::string s;
    char buf[4096];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    gzclose(gz);
    return s;
  }
  std::string dir, saved_home;
};

// The user's list is never rewritten, whatever its lines hold: it is read from a sorted copy
// in the private directory (0700, the copy 0600) that the next start finds.
TEST_F(WordListTest, UnsortedListIsLeftAsGivenAndReadFromASortedCopy) {
  const std::string given = "zebra 12\napple 7\n\xc5\x93uvre\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"
                            "\xce\xb1\xce\xb2\xce\xb3\nApple\n\xc3\xa9" "cran\necho\n";
  std::string p = write("main.txt", given);
  WordList* l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 8);
  EXPECT_EQ(read(p), given);
  for (const char* w : {"zebra", "apple", "Apple", "echo", "\xe9" "cran", "\xbauvre",
                        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xce\xb1\xce\xb2\xce\xb3"})
    EXPECT_TRUE(exbsearch(w, (int)strlen(w), l->table, l->count)) << w;
  std::string copy = l->store;
  EXPECT_EQ(copy.rfind(private_dict_dir(), 0), 0u) << copy;
  struct stat st;
  ASSERT_EQ(stat(private_dict_dir(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next start reads the copy, with the same words, and still leaves the list alone.
  free_word_lists();
  l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l);
  EXPECT_EQ(std::string(l->store), copy);
  EXPECT_EQ(l->count, 8);
  EXPECT_TRUE(exbsearch("\xbauvre", 5, l->table, l->count));
  EXPECT_TRUE(exbsearch("\xe9" "cran", 5, l->table, l->count));
  EXPECT_EQ(read(p), given);
}

// Lines end at LF, CR-LF or CR alone, in any mix: a CR inside a line used to end an entry the
// count had not made room for.
TEST_F(WordListTest, AnyLineEndsGiveOneEntryPerLine) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"w1\rw2\rw3", {"w1", "w2", "w3"}},
      {"w1\rw2\n", {"w1", "w2"}},
      {"pear\r\napple\r\n\r\nfig \r\n", {"apple", "fig", "pear"}},
      {"a\r\r\r\rb\n\n\r", {"a", "b"}},
      {"\r\r\r", {}},
  };
  for (const Case& c : cases) {
    int count = -1;
    char* copy = nullptr;
    Alias* t = make_alias_table((const unsigned char*)c.text.data(), (int64_t)c.text.size(), count,
                                true, &copy, true, nullptr);
    ASSERT_EQ(count, (int)c.words.size());
    for (int i = 0; i < count; i++) EXPECT_EQ(t[i].word, c.words[(size_t)i]);
    EXPECT_EQ(t[count].word, nullptr);
    delete[] t;
    delete[] copy;
  }
  // A personal list with CR line ends, read and added to.
  std::string p = write("perso", "w1\rw2\rcaf\xe9\r");
  WordList* l = load_word_list(p.c_str(), kPersonalList);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(add_word(l, (const unsigned char*)"zulu", 4), 0);
  EXPECT_EQ(l->count, 4);
}

TEST_F(WordListTest, ReadOnlyListIsSortedIntoTheHomeCopy) {
  std::string p = write("ro.txt", "pear\napple\n");
  chmod(p.c_str(), 0444);
  WordList* l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l);
  EXPECT_EQ(read(p), "pear\napple\n");
  std::string name = p;
  for (char& c : name)
    if (c == '/') c = '%';
  std::string copy = std::string(private_dict_dir()) + "/" + name;
  EXPECT_EQ(read(copy), "apple\npear\n");
  // The next start reads the copy.
  free_word_lists();
  l = load_word_list(p.c_str(), kMainList);
  EXPECT_EQ(std::string(l->store), copy);
  EXPECT_STREQ(l->table[0].word, "apple");
}

TEST_F(WordListTest, GzipAndUtf8ListsAreReadWhole) {
  // Highly compressible: far more than 8 times its compressed size.
  std::string text;
  for (int i = 0; i < 20000; i++) text += "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" + std::to_string(100000 + i) + "\n";
  std::string p = write_gz("big.gz", text);
  WordList* l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->gzip);
  EXPECT_EQ(l->count, 20000);
  EXPECT_TRUE(exbsearch("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa119999", 36, l->table, l->count));

  std::string u = write("utf8.txt", "caf\xc3\xa9\nna\xc3\xafve\nsnow\xe2\x98\x83\nzoo\n");
  l = load_word_list(u.c_str(), kMainList);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 4);   // a character outside Latin-1 stays in UTF-8
  EXPECT_TRUE(exbsearch("snow\xe2\x98\x83", 7, l->table, l->count));
  EXPECT_TRUE(exbsearch("caf\xe9", 4, l->table, l->count));
  EXPECT_TRUE(exbsearch("na\xefve", 5, l->table, l->count));
}

TEST_F(WordListTest, LookupsFoldAccentsKeepCaseAndTakeALength) {
  std::string p = write("l.txt", "Paris\ncaf\xe9\nhouse\nhouses\n\xe2me\n");
  WordList* l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l);
  struct Case {
    const char* text;
    int len;
    const char* found;
  } cases[] = {
      {"cafe", 4, "caf\xe9"},      {"caf\xe9", 4, "caf\xe9"}, {"house, and", 5, "house"},
      {"houses", 6, "houses"},     {"hous", 4, nullptr},      {"paris", 5, nullptr},
      {"Paris", 5, "Paris"},       {"ame", 3, "\xe2me"},      {"zzzz", 4, nullptr},
      {"a", 1, nullptr},
  };
  for (const Case& c : cases) {
    Alias* a = exbsearch(c.text, c.len, l->table, l->count);
    if (!c.found) {
      EXPECT_EQ(a, nullptr) << c.text;
    } else {
      ASSERT_TRUE(a) << c.text;
      EXPECT_STREQ(a->word, c.found) << c.text;
    }
  }
  // The bisection stays inside the entries at both ends.
  EXPECT_EQ(exbsearch("\xff\xff", 2, l->table, l->count), nullptr);
  EXPECT_EQ(exbsearch("AAA", 3, l->table, l->count), nullptr);
  Alias* pre = prefix_search("hou", 3, l->table, l->count);
  ASSERT_TRUE(pre);
  EXPECT_STREQ(pre->word, "house");
}

TEST_F(WordListTest, UseCountsAreReadCappedAndSaved) {
  std::string p = write("m.txt", "alpha\nbeta\ngamma\n");
  gzFile gz = gzopen((dir + "/m.txt-fq.gz").c_str(), "wb");
  gzputs(gz, "70000\tbeta\n5\tunknown\nbad line\n3\talpha\n");
  gzclose(gz);
  WordList* l = load_word_list(p.c_str(), kMainList);
  ASSERT_TRUE(l && l->use);
  EXPECT_EQ(l->use[0], 3);
  EXPECT_EQ(l->use[1], 65535);
  l->use[2] = 1;
  save_frequencies();
  EXPECT_EQ(read_gz(dir + "/m.txt-fq.gz"), "3\talpha\n65535\tbeta\n1\tgamma\n");
  for (int i = 0; i < l->count; i++) l->use[i] = 0;
  save_frequencies();
  EXPECT_FALSE(std::filesystem::exists(dir + "/m.txt-fq.gz"));
}

TEST_F(WordListTest, LanguageIsTheFirstRowWhoseProbesAreThere) {
  std::string both = write("fe.txt", "abasourdi\n\xe9" "cran\nplusieurs\nthorough\nuncranked\nyawing\n");
  EXPECT_EQ(load_word_list(both.c_str(), kMainList)->language, 0);
  std::string en = write("en.txt", "thorough\nuncranked\nyawing\n");
  EXPECT_EQ(load_word_list(en.c_str(), kMainList)->language, 1);
  std::string none = write("xx.txt", "thorough\n");
  EXPECT_EQ(load_word_list(none.c_str(), kMainList)->language, kLangUnknown);
  // One probe of three may be missing (Debian's English list has no "uncranked"); of two, none.
  std::string trimmed = write("en2.txt", "thorough\nyawing\n");
  EXPECT_EQ(load_word_list(trimmed.c_str(), kMainList)->language, 1);
  std::string de = write("de.txt", "Adventssonntag\n");
  EXPECT_EQ(load_word_list(de.c_str(), kMainList)->language, kLangUnknown);
}

TEST_F(WordListTest, PersonalListIsCreatedAndReRead) {
  std::string p = dir + "/perso";
  WordList* l = load_word_list(p.c_str(), kPersonalList);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(add_word(l, (const unsigned char*)"zulu, more", 4), 0);
  EXPECT_EQ(add_word(l, (const unsigned char*)"alfa", 4), 0);
  EXPECT_EQ(read(p), "zulu\nalfa\n");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);   // the user's own words are private
  EXPECT_EQ(l->count, 2);
  EXPECT_STREQ(l->table[0].word, "alfa");
  // The record is the one every mode naming the path finds.
  EXPECT_EQ(find_word_list(p.c_str()), l);
  EXPECT_EQ(add_word(nullptr, (const unsigned char*)"x", 1), 1);
  std::string bad = dir + "/no/such/dir/perso";
  EXPECT_EQ(add_word(load_word_list(bad.c_str(), kPersonalList), (const unsigned char*)"x", 1), 2);
}

// A word added to a personal list is a line of its own, whatever the list's last line ends with
// (or lacks), and the bytes already there stay as they were.
TEST_F(WordListTest, AddedWordIsALineOfItsOwnWhateverTheListsLineEnds) {
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"last line without newline", "alpha\nxyzzyfoo", "alpha\nxyzzyfoo\nzorblax\n"},
      {"last line ended", "alpha\nxyzzyfoo\n", "alpha\nxyzzyfoo\nzorblax\n"},
      {"CR-LF, last line unended", "alpha\r\nxyzzyfoo", "alpha\r\nxyzzyfoo\r\nzorblax\r\n"},
      {"CR-LF, last line ended", "alpha\r\nxyzzyfoo\r\n", "alpha\r\nxyzzyfoo\r\nzorblax\r\n"},
      {"CR only, last line unended", "alpha\rxyzzyfoo", "alpha\rxyzzyfoo\rzorblax\r"},
      {"CR only, last line ended", "alpha\rxyzzyfoo\r", "alpha\rxyzzyfoo\rzorblax\r"},
      {"one line, unended", "xyzzyfoo", "xyzzyfoo\nzorblax\n"},
      {"one line, trailing blank", "xyzzyfoo ", "xyzzyfoo \nzorblax\n"},
      {"empty file", "", "zorblax\n"},
      {"only a newline", "\n", "\nzorblax\n"},
      {"UTF-8, unended", "caf\xc3\xa9\nxyzzyfoo", "caf\xc3\xa9\nxyzzyfoo\nzorblax\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool gz : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (gz ? " (gzip)" : ""));
      std::string p = dir + "/perso" + std::to_string(n++);
      if (gz) {
        gzFile f = gzopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        if (!c.before.empty()) gzwrite(f, c.before.data(), (unsigned)c.before.size());
        gzclose(f);
      } else {
        write(p.substr(dir.size() + 1), c.before);
      }
      std::string stored = read(p);
      WordList* l = load_word_list(p.c_str(), kPersonalList);
      ASSERT_TRUE(l);
      ASSERT_EQ(add_word(l, (const unsigned char*)"zorblax", 7), 0);
      std::string now = read(p);
      ASSERT_EQ(now.compare(0, stored.size(), stored), 0) << "the bytes there are kept";
      std::string text = now;
      if (gz) {
        gzFile f = gzopen(p.c_str(), "rb");
        ASSERT_TRUE(f);
        char buf[256];
        int got = gzread(f, buf, sizeof buf);
        gzclose(f);
        text.assign(buf, (size_t)std::max(got, 0));
      }
      EXPECT_EQ(text, c.after);
      EXPECT_TRUE(exbsearch("zorblax", 7, l->table, l->count));
      if (c.before.find("xyzzyfoo") != std::string::npos) {
        EXPECT_TRUE(exbsearch("xyzzyfoo", 8, l->table, l->count));
      }
    }
  }
}

// A personal list kept in UTF-8 (written with an editor) stays UTF-8: a Latin-1 word appended
// to it would make the file unreadable as UTF-8 and garble every accented word already there.
TEST_F(WordListTest, WordAddedToAUtf8PersonalListIsWrittenInUtf8) {
  std::string p = write("perso8", "caf\xc3\xa9\n");
  WordList* l = load_word_list(p.c_str(), kPersonalList);
  ASSERT_TRUE(l);
  ASSERT_TRUE(l->utf8);
  EXPECT_EQ(add_word(l, (const unsigned char*)"\xe9l\xe8ve", 5), 0);
  EXPECT_EQ(read(p), "caf\xc3\xa9\n\xc3\xa9l\xc3\xa8ve\n");
  EXPECT_TRUE(exbsearch("caf\xe9", 4, l->table, l->count));
  EXPECT_TRUE(exbsearch("\xe9l\xe8ve", 5, l->table, l->count));
  // A Latin-1 list takes Latin-1.
  std::string q = write("perso1", "caf\xe9\n");
  l = load_word_list(q.c_str(), kPersonalList);
  EXPECT_EQ(add_word(l, (const unsigned char*)"\xe9l\xe8ve", 5), 0);
  EXPECT_EQ(read(q), "caf\xe9\n\xe9l\xe8ve\n");
}

TEST_F(WordListTest, AliasTablesKeepFileOrderAndReplacements) {
  const char* text = "  btw by the way\npr printf(\"|*\");\n\nfoo\nx[0-9]* digits\n";
  int count = 0;
  char* copy = nullptr;
  Alias* t = make_alias_table((const unsigned char*)text, (int64_t)strlen(text), count, false, &copy,
                              false, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(t[0].word, "btw");
  EXPECT_STREQ(t[0].replacement, "by the way");
  EXPECT_STREQ(t[1].replacement, "printf(\"|*\");");
  EXPECT_STREQ(t[2].replacement, "foo");
  EXPECT_EQ(t[3].flag, 1);
  EXPECT_EQ(t[4].word, nullptr);
  delete[] t;
  delete[] copy;
  // A '*', '[' or ']' makes a pattern unless it comes first or is escaped.
  const struct {
    const char* line;
    int pattern;
  } words[] = {{"q\\* star\n", 0}, {"[x y\n", 0}, {"[ab]c d\n", 1}, {"a\\[b\\] c\n", 0}};
  for (const auto& w : words) {
    t = make_alias_table((const unsigned char*)w.line, (int64_t)strlen(w.line), count, false, &copy,
                         false, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(t[0].flag, w.pattern) << w.line;
    delete[] t;
    delete[] copy;
  }
}

}  // namespace

// A FIFO that nobody writes or a device, named as a list or put where its use counts are kept,
// is never waited on nor read for ever: a main list says why on standard error, a personal list
// refuses the word added, and counts in a FIFO are left unread.
TEST_F(WordListTest, ListsThatAreNotRegularFilesAreRefused) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string main_list = write("m.txt", "alpha\nbeta\n");
  ASSERT_EQ(mkfifo((dir + "/m.txt-fq.gz").c_str(), 0600), 0);
  alarm(20);   // a blocking open would hang the test: fail it instead
  WordList* m = load_word_list(main_list.c_str(), kMainList);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 2);
  for (const std::string& p : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(p);
    testing::internal::CaptureStderr();
    WordList* l = load_word_list(p.c_str(), kMainList);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot read dictionary: '" + p + "': not a regular file\n");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->count, 0);
    free_word_lists();
    l = load_word_list(p.c_str(), kPersonalList);
    ASSERT_TRUE(l);
    EXPECT_EQ(add_word(l, (const unsigned char*)"gamma", 5), 4);
    free_word_lists();
  }
  alarm(0);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));   // nothing replaced it
}
