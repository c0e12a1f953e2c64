// Saving the manual: the page whole or not at all, and the pictures only where nothing is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/temp_home.h"
#include "core/help/doc_images.h"
#include "help/manual_save.h"

namespace fs = std::filesystem;

namespace {

class ManualSave : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-save-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ManualSave, PageIsWrittenWholeOrNotAtAll) {
  std::string path = dir + "/NUVEK.html";
  std::string why;
  const std::string page = "<html>\n<body>x</body>\n</html>\n";
  ASSERT_TRUE(save_manual_page(path.c_str(), page.data(), page.size(), why)) << why;
  EXPECT_EQ(read_bytes(path), page);
  // Saved again over the old copy.
  const std::string longer = page + page;
  ASSERT_TRUE(save_manual_page(path.c_str(), longer.data(), longer.size(), why)) << why;
  EXPECT_EQ(read_bytes(path), longer);
  // A directory that is not there: a reason, nothing written, no temporary left.
  std::string missing = dir + "/gone/NUVEK.html";
  EXPECT_FALSE(save_manual_page(missing.c_str(), page.data(), page.size(), why));
  EXPECT_NE(why.find(missing), std::string::npos) << why;
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "NUVEK.html";
  EXPECT_EQ(entries, 0);
}

// A read-only copy in a directory that may not be written: refused, said why, left as it was.
TEST_F(ManualSave, AnUnwritableCopyIsLeftAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::string path = dir + "/NUVEK.html";
  write_bytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  std::string why;
  const std::string page = "<html>\n</html>\n";
  bool saved = save_manual_page(path.c_str(), page.data(), page.size(), why);
  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(saved);
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
  EXPECT_EQ(read_bytes(path), "old");
}

TEST_F(ManualSave, ImagesAreMadeOnlyWhereNothingIs) {
  // A file of the user's and a link are already there: neither may change.
  write_bytes(dir + "/ukflag.png", "mine");
  write_bytes(dir + "/target", "kept");
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/itflag.png").c_str()), 0);
  EXPECT_EQ(save_images(dir.c_str()), doc_image_count - 2);
  EXPECT_EQ(read_bytes(dir + "/ukflag.png"), "mine");
  EXPECT_EQ(read_bytes(dir + "/target"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir + "/itflag.png"));
  for (int i = 0; i < doc_image_count; i++) {
    std::string name = doc_images[i].name;
    if (name == "ukflag.png" || name == "itflag.png") continue;
    std::string bytes = read_bytes(dir + "/" + name);
    EXPECT_EQ(bytes, std::string((const char*)doc_images[i].data, doc_images[i].size)) << name;
  }
  // A second save writes nothing.
  EXPECT_EQ(save_images(dir.c_str()), 0);
}

}  // namespace
