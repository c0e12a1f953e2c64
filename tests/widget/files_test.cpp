#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/gzip_bytes.h"
#include "../support/temp_home.h"
#include "core/cipher/crypt_key.h"
#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

Bytes text_of(const NuvWidget& w) { return buffer_text(w.buffer); }

void put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += (char)(v >> s);
}

void png_chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, (uint32_t)data.size());
  Bytes body = Bytes(type, 4) + data;
  png += body;
  put32(png, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}

// A real 32x32 grey PNG whose image data is stored uncompressed, so that the file holds far
// more CR-LF pairs than lone LFs, stray CRs and bytes that look like broken UTF-8.
Bytes make_png() {
  Bytes raw;
  for (int y = 0; y < 32; y++) {
    raw += '\0';   // filter: none
    for (int x = 0; x < 32; x++) raw += "\r\n\xC3\r\x89\xE2"[(x + y) % 6];
  }
  uLongf n = compressBound(raw.size());
  Bytes z(n, '\0');
  compress2((Bytef*)&z[0], &n, (const Bytef*)raw.data(), raw.size(), 0);
  z.resize(n);
  Bytes png("\x89PNG\r\n\x1a\n", 8);
  Bytes ihdr;
  put32(ihdr, 32);
  put32(ihdr, 32);
  ihdr += Bytes("\x08\x00\x00\x00\x00", 5);   // 8-bit grey, no interlace
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", "");
  return png;
}

// The slice and hook of long saves and loads, put back when a test that sets them ends.
struct SaveSlicesKept {
  int64_t slice = LongSave::slice;
  void (*hook)(BufferView&, double) = LongSave::hook;
  ~SaveSlicesKept() {
    LongSave::slice = slice;
    LongSave::hook = hook;
  }
};
struct LoadSlicesKept {
  int64_t slice = LongLoad::slice;
  bool (*hook)(BufferView&, double) = LongLoad::hook;
  ~LoadSlicesKept() {
    LongLoad::slice = slice;
    LongLoad::hook = hook;
  }
};

Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; i++) out += b;
  return out;
}

// Each test gets a directory of its own and a message log to read the status line from.
class FilesTest : public ::testing::Test {
protected:
  std::string dir;
  std::string log;

  void SetUp() override {
    char t[] = "/tmp/nuvk-files-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    chmod(dir.c_str(), 0755);   // forked children may run as another user
    log = dir + "/messages";
    write_bytes(log, "");
    chmod(log.c_str(), 0666);
    setenv("NUVK_MESSAGE_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NUVK_MESSAGE_LOG");
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  Bytes messages() const { return read_bytes(log); }
  std::vector<std::string> entries(const std::string& d) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    return names;
  }
};

NuvWidget* make_widget(NuvWidget* twin = nullptr) { return new NuvWidget(0, 0, 600, 400, false, twin); }

}  // namespace

// Load and save give the file back byte for byte; `internal` is the buffer in between.
TEST_F(FilesTest, RoundTripsAreByteForByte) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes internal;   // empty: not checked
    int flags;
  };
  const Case cases[] = {
      {"3-byte, CJK and emoji", "\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\n", "\xA4 \xE4\xB8\xAD \x80\n", 2},
      {"Latin-1", "caf\xE9 cr\xE8me \xE0 la fran\xE7" "aise\n", "caf\xE9 cr\xE8me \xE0 la fran\xE7" "aise\n", 1},
      {"lone CRs", "one\rtwo\rthree\n", "one\rtwo\rthree\n", 4},
      {"CR-LF with a lone CR", "a\rb\r\nc\r\n", "a\rb\nc\n", 4 | 16},
      {"C2 80-9F and the slot characters",
       "\xC2\x80\xC2\x9F \xC2\xA4\xC2\xAA\xC2\xB4\xC2\xBA \xC3\xA9\n",
       "\xC2\x80\xC2\x9F \xC2\xA4\xC2\xAA\xC2\xB4\xC2\xBA \xE9\n", 2},
      {"no newline at the end", "last line", "last line", 4},
      {"empty", "", "", 4},
      {"PNG", make_png(), make_png(), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("in");
    write_bytes(p, c.file);
    NuvWidget* w = make_widget();
    ASSERT_TRUE(w->load_file(p.c_str()));
    EXPECT_EQ(text_of(*w), c.internal);
    EXPECT_EQ(w->file_flags, c.flags);
    EXPECT_STREQ(w->file_name, p.c_str());
    EXPECT_FALSE(w->modified);
    EXPECT_EQ(w->point, w->buf_start);
    std::string out = path("out");
    ASSERT_TRUE(w->save_file(out.c_str()));
    EXPECT_EQ(read_bytes(out), c.file);
    delete w;
  }
  EXPECT_EQ(messages(), "");
}

// The writer encodes in pieces: sequences that straddle a piece boundary, and a line of
// several hundred kilobytes without one ASCII byte, come out whole.
TEST_F(FilesTest, LongTextsCrossPieceBoundaries) {
  const Bytes wide = repeat("\xE4\xB8\xAD", 200000) + "\n";
  const Bytes mixed = repeat("ab \xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80 \xE4\xB8\xAD\n", 30000);
  Bytes crlf;
  for (char c : wide + mixed) crlf += c == '\n' ? Bytes("\r\n") : Bytes(1, c);
  const Bytes files[] = {wide + mixed, crlf, repeat("caf\xE9 au lait\n", 100000)};
  for (const Bytes& file : files) {
    std::string p = path("long"), out = path("out");
    write_bytes(p, file);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.load_file(p.c_str()));
    ASSERT_TRUE(w.save_file(out.c_str()));
    EXPECT_TRUE(read_bytes(out) == file) << "flags " << w.file_flags;
  }
}

// With the gap open after the line being typed in, a save writes the lines before it and those
// after it as they would be written in one piece, and leaves the gap where the user types.
TEST_F(FilesTest, ASaveWithTheGapOpenWritesAcrossItAndLeavesIt) {
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"UTF-8: German, CJK, emoji", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n\xE4\xB8\xAD\xE6\x96\x87 "
                                    "\xF0\x9F\x98\x80 \xE2\x82\xAC\nzwei\n\xF0\x9F\x98\x80\n"},
      {"CR-LF", "Gr\xC3\xBC\xC3\x9F" "e\r\n\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\nmehr\r\nende\r\n"},
      {"Latin-1, no newline at the end", "caf\xE9\ncr\xE8me\nfin\nlast"},
  };
  int64_t gap_from = GapProbe::gap_from();
  GapProbe::gap_from() = 0;
  TextBuffer::typing = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("in"), out = path("out");
    write_bytes(p, c.file);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.load_file(p.c_str()));
    ASSERT_TRUE(w.make_lines(false));
    w.move_point_to(w.line_start[1]);
    ASSERT_TRUE(w.insert_string(U("x"), 1));
    unsigned char* gap = GapProbe::gap(w.buffer);
    int64_t gap_len = GapProbe::gap_len(w.buffer);
    ASSERT_NE(gap, nullptr);
    ASSERT_TRUE(w.save_file(out.c_str()));
    EXPECT_EQ(GapProbe::gap(w.buffer), gap);
    EXPECT_EQ(GapProbe::gap_len(w.buffer), gap_len);
    Bytes want = c.file;
    want.insert(want.find('\n') + 1, "x");
    EXPECT_TRUE(read_bytes(out) == want) << read_bytes(out);
    EXPECT_FALSE(w.modified);
  }
  TextBuffer::typing = false;
  GapProbe::gap_from() = gap_from;
}

TEST_F(FilesTest, PngIsShownInOctalWithoutLineEndConversion) {
  std::string p = path("image.png");
  write_bytes(p, make_png());
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  EXPECT_TRUE(w.octal);
  EXPECT_FALSE(w.write_crlf);
  EXPECT_FALSE(w.utf8_file);
  w.insert_string(U("x"), 1);
  w.move_point_to(w.buf_start);
  w.delete_char(1);
  ASSERT_TRUE(w.save_file(p.c_str()));
  EXPECT_EQ(read_bytes(p), make_png());
}

// A stray lead byte is kept as the byte it is; the newline after it stays.
TEST_F(FilesTest, BrokenSequenceKeepsItsNewline) {
  std::string p = path("broken");
  write_bytes(p, "\xC3\xA9\xC3\xA9 \xC3\nnext\n");
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  EXPECT_EQ(text_of(w), "\xE9\xE9 \xC3\nnext\n");
  w.make_lines(false);
  EXPECT_EQ(w.n_lines, 3);
  ASSERT_TRUE(w.save_file(p.c_str()));
  EXPECT_EQ(read_bytes(p), "\xC3\xA9\xC3\xA9 \xC3\nnext\n");
}

TEST_F(FilesTest, CrLfTextEditedAtItsStart) {
  std::string p = path("dos.txt");
  write_bytes(p, "first\r\nsecond\r\n\xC3\xA9t\xC3\xA9\r\n");
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  EXPECT_EQ(text_of(w), "first\nsecond\n\xE9t\xE9\n");
  EXPECT_TRUE(w.write_crlf);
  w.insert_string(U("new\n"), 4);
  EXPECT_TRUE(w.modified);
  ASSERT_TRUE(w.save_file(p.c_str()));
  EXPECT_FALSE(w.modified);
  EXPECT_EQ(read_bytes(p), "new\r\nfirst\r\nsecond\r\n\xC3\xA9t\xC3\xA9\r\n");

  // without detection the CR bytes are text, kept and written back as they were
  NuvWidget raw_crs(0, 0, 600, 400, false, nullptr);
  raw_crs.detect_encoding = false;
  ASSERT_TRUE(raw_crs.load_file(p.c_str()));
  EXPECT_EQ(text_of(raw_crs), "new\r\nfirst\r\nsecond\r\n\xE9t\xE9\r\n");
  std::string out = path("out");
  ASSERT_TRUE(raw_crs.save_file(out.c_str()));
  EXPECT_EQ(read_bytes(out), read_bytes(p));
}

TEST_F(FilesTest, FillerLinesAreDroppedAndSoftBreaksWrittenAsBlanks) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  const Bytes text("one\nfill\ntwo three\n", 19);
  unsigned char attrs[19] = {};
  attrs[8] = 1;    // the newline of the filler line
  attrs[12] = 2;   // a soft break inside "two three"
  Bytes soft = text;
  soft[12] = '\n';
  w.insert_string(U(soft.data()), (int)soft.size(), attrs);
  std::string p = path("out");
  ASSERT_TRUE(w.save_file(p.c_str()));
  EXPECT_EQ(read_bytes(p), "one\nfilltwo three\n");
}

TEST_F(FilesTest, GzipRoundTripThroughGunzip) {
  const Bytes text = "gzipped \xE2\x82\xAC text\n" + repeat("line of text\n", 500);
  std::string p = path("t.gz");
  write_bytes(p, gzip_member(text));
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  EXPECT_EQ(w.file_flags, 2 | 32);
  EXPECT_EQ(text_of(w).substr(0, 15), "gzipped \xA4 text\n");
  w.insert_string(U("top\n"), 4);
  ASSERT_TRUE(w.save_file(p.c_str()));
  EXPECT_EQ(read_bytes(p).substr(0, 3), "\x1f\x8b\x08");

  std::string cmd = "gunzip -c " + p + " > " + path("plain");
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(read_bytes(path("plain")), "top\n" + text);

  // and back in again
  NuvWidget again(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(again.load_file(p.c_str()));
  EXPECT_EQ(text_of(again), text_of(w));
}

// gzip files may hold several members (cat a.gz b.gz): all of them are the content.
TEST_F(FilesTest, GzipMembersAreAllRead) {
  std::string p = path("multi.gz");
  write_bytes(p, gzip_member("first member\n") + gzip_member(repeat("second\n", 1000)) +
                     gzip_member("third\n"));
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  EXPECT_EQ(text_of(w), "first member\n" + repeat("second\n", 1000) + "third\n");
}

// A damaged gzip file is an error: nothing is loaded, nothing is reported as success, and the
// size claimed by the trailer is never allocated.
TEST_F(FilesTest, DamagedGzipIsRefused) {
  const Bytes good = gzip_member(repeat("some text\n", 300));
  Bytes truncated = good.substr(0, good.size() / 2);
  Bytes corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  Bytes huge_size = good;
  huge_size[good.size() - 1] = '\x7f';   // ISIZE claims about 2 GB
  struct Case { const char* name; Bytes file; const char* why; };
  const Case cases[] = {
      {"truncated", truncated, "truncated gzip data"},
      {"corrupt", corrupt, "corrupted gzip data"},
      {"wrong size", huge_size, "corrupted gzip data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("bad.gz");
    write_bytes(p, c.file);
    write_bytes(log, "");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    w.value(U("kept"));
    EXPECT_FALSE(w.load_file(p.c_str()));
    EXPECT_EQ(text_of(w), "kept");
    EXPECT_EQ(w.file_name, nullptr);
    EXPECT_EQ(messages(), p + ": " + c.why + "\n");
  }
}

// Loaded raw, a gzip file is just bytes: saving writes them back, not compressed again.
TEST_F(FilesTest, RawLoadKeepsNoGzipFlag) {
  const Bytes gz = gzip_member("text\n");
  std::string p = path("raw.gz");
  write_bytes(p, gz);
  FILE* fp = fopen(p.c_str(), "rb");
  ASSERT_TRUE(fp);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.utf8_file = w.write_crlf = true;
  ASSERT_TRUE(w.load_file(fp, p.c_str(), true));
  fclose(fp);
  EXPECT_EQ(w.file_flags, 12);
  EXPECT_TRUE(w.octal);
  EXPECT_EQ(text_of(w), gz);
  std::string out = path("out");
  ASSERT_TRUE(w.save_file(out.c_str()));
  EXPECT_EQ(read_bytes(out), gz);
}

// A pane with no window has nobody to ask for the key: a ciphered file loads as its bytes in
// octal, and a ciphered buffer is not saved.
TEST_F(FilesTest, CipheredFilesWithoutAKey) {
  crypt_key::wipe();
  const Bytes rotor("\xa3\x7f\xb2\x47secret", 10);
  const Bytes aes("\xa4\x7f\xb1\x47secret", 10);
  const std::pair<Bytes, Bytes> cases[] = {{rotor, rotor}, {aes, aes}, {gzip_member(aes), aes}};
  for (const auto& [file, shown] : cases) {
    std::string p = path("secret");
    write_bytes(p, file);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    w.value(U("kept"));
    ASSERT_TRUE(w.load_file(p.c_str()));
    EXPECT_EQ(text_of(w), shown);
    EXPECT_EQ(w.file_flags, file == shown ? 12 : 44);
    EXPECT_TRUE(w.octal);
  }
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("plain"));
  w.file_flags = 64 | 4;
  std::string p = path("target");
  write_bytes(p, "old");
  write_bytes(log, "");
  EXPECT_FALSE(w.save_file(p.c_str()));
  EXPECT_EQ(read_bytes(p), "old");
  EXPECT_TRUE(w.modified);
  EXPECT_EQ(messages(), p + ": not saved: a ciphered file needs a key\n");
  EXPECT_EQ(entries(dir).size(), 3u);   // messages, secret, target: no temporary left
}

// Directories, FIFOs and devices are refused at once: no allocation of a bogus size, no
// blocking open.
TEST_F(FilesTest, OnlyRegularFilesAreLoaded) {
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case { std::string path; std::string message; };
  const Case cases[] = {
      {dir, dir + ": is a directory"},
      {fifo, fifo + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {"/dev/null", "/dev/null: not a regular file"},
  };
  alarm(20);   // a blocking open would hang the test: fail it instead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    write_bytes(log, "");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    w.value(U("kept"));
    EXPECT_FALSE(w.load_file(c.path.c_str()));
    EXPECT_EQ(text_of(w), "kept");
    EXPECT_EQ(messages(), c.message + "\n");
    // a handle opened by someone else is checked too
    int fd = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    FILE* fp = fdopen(fd, "rb");
    EXPECT_FALSE(w.insert_file(fp, c.path.c_str(), false));
    EXPECT_FALSE(w.load_file(fp, c.path.c_str(), false));
    fclose(fp);
    EXPECT_EQ(text_of(w), "kept");
  }
  alarm(0);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  EXPECT_EQ(w.open_for_loading(fifo.c_str()), nullptr);
  EXPECT_FALSE(w.load_file(path("missing").c_str()));
}

// What cannot be held is refused before anything is allocated (the file is sparse).
TEST_F(FilesTest, TooLargeFileIsRefused) {
  std::string p = path("huge");
  int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)3 << 30), 0);
  close(fd);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  EXPECT_FALSE(w.load_file(p.c_str()));
  EXPECT_EQ(messages(), p + ": too large to load (3221225472 bytes)\n");
}

// What is saved opens again: a text whose encoding (UTF-8, CR-LF) makes the file larger than
// the editor opens is not written, neither through a temporary nor in place, and the old file
// stays; one that fits exactly is written and loads back whole.
TEST_F(FilesTest, SaveRefusesAFileTooLargeToOpenAgain) {
  struct Limit {
    int64_t saved = BufferView::max_text;
    ~Limit() { BufferView::max_text = saved; }
  } limit;
  struct Case {
    const char* name;
    Bytes old;        // the file before (its encoding is the buffer's)
    Bytes added;      // typed at the start, in the internal code
    bool linked;      // a second name: written in place
    Bytes saved;      // the file after; empty: refused
  } cases[] = {
      {"UTF-8", "\xC3\xA9\n", Bytes(10, '\xE9'), false, ""},
      {"UTF-8 in place", "\xC3\xA9\n", Bytes(10, '\xE9'), true, ""},
      {"CR-LF", "a\r\n", "b\nc\nd\ne\nf\ng\nh\ni\n", false, ""},
      {"CR-LF in place", "a\r\n", "b\nc\nd\ne\nf\ng\nh\ni\n", true, ""},
      {"UTF-8 to the byte", "\xC3\xA9", Bytes(9, '\xE9'), true, repeat("\xC3\xA9", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("file"), other = path("other");
    unlink(p.c_str());
    unlink(other.c_str());
    write_bytes(p, c.old);
    if (c.linked) ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
    BufferView::max_text = 1 << 20;
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.load_file(p.c_str()));
    ASSERT_TRUE(w.insert_string((const unsigned char*)c.added.data(), (int)c.added.size()));
    BufferView::max_text = 20;
    write_bytes(log, "");
    EXPECT_EQ(w.save_file(p.c_str()), !c.saved.empty());
    if (c.saved.empty()) {
      EXPECT_TRUE(read_bytes(p) == c.old);
      EXPECT_NE(messages().find("too large: the editor could not open it again"),
                std::string::npos)
          << messages();
      EXPECT_TRUE(w.modified);
    } else {
      EXPECT_TRUE(read_bytes(p) == c.saved);
      NuvWidget back(0, 0, 600, 400, false, nullptr);
      EXPECT_TRUE(back.load_file(p.c_str()));
      EXPECT_EQ(text_of(back), text_of(w));
    }
    for (const std::string& e : entries(dir))
      EXPECT_EQ(e.find(".nuvk-save-"), std::string::npos) << e;
  }
}

// Inserting a file converts it to the internal code; the buffer keeps its own encoding.
TEST_F(FilesTest, InsertedFileKeepsTheBufferEncoding) {
  std::string a = path("a"), b = path("b");
  write_bytes(a, "\xC3\xA9t\xC3\xA9\n");
  write_bytes(b, "caf\xE9\r\nplain\r\n");
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(a.c_str()));
  w.move_point_to(w.buf_end);
  FILE* fp = fopen(b.c_str(), "rb");
  ASSERT_TRUE(w.insert_file(fp, b.c_str(), false));
  fclose(fp);
  EXPECT_EQ(text_of(w), "\xE9t\xE9\ncaf\xE9\nplain\n");
  EXPECT_EQ(w.file_flags, 2);
  EXPECT_TRUE(w.modified);
  ASSERT_TRUE(w.save_file(a.c_str()));
  EXPECT_EQ(read_bytes(a), "\xC3\xA9t\xC3\xA9\ncaf\xC3\xA9\nplain\n");
}

TEST_F(FilesTest, LoadGivesBothViewsTheFile) {
  std::string p = path("f");
  write_bytes(p, "one\ntwo\n");
  NuvWidget* a = make_widget();
  NuvWidget* b = make_widget(a);
  a->value(U("old text"));
  a->mark() = a->buf_end;
  ASSERT_TRUE(a->load_file(p.c_str()));
  EXPECT_EQ(text_of(*b), "one\ntwo\n");
  EXPECT_STREQ(b->file_name, p.c_str());
  EXPECT_EQ(b->mtime, a->mtime);
  EXPECT_GT(a->mtime, 0);
  EXPECT_FALSE(b->modified);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(a->pos_slot[i], a->buf_start) << i;
    EXPECT_EQ(b->pos_slot[i], a->buf_start) << i;
  }
  delete b;
  delete a;
}

TEST_F(FilesTest, SaveKeepsModeOwnerAndLinks) {
  std::string p = path("kept");
  write_bytes(p, "old\n");
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  }
  std::string link = path("link");
  ASSERT_EQ(symlink(p.c_str(), link.c_str()), 0);

  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(link.c_str()));
  w.insert_string(U("new "), 4);
  ASSERT_TRUE(w.save_file(link.c_str()));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(read_bytes(p), "new old\n");
  EXPECT_EQ(w.mtime, (int64_t)st.st_mtime);

  // A link to a file not made yet: the save makes that file and the link stays.
  std::string dangling = path("dangling"), named = path("named");
  ASSERT_EQ(symlink("named", dangling.c_str()), 0);
  EXPECT_TRUE(w.save_file(dangling.c_str()));
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(named), "new old\n");
  ASSERT_EQ(unlink(dangling.c_str()), 0);
  ASSERT_EQ(unlink(named.c_str()), 0);

  // a new file follows the umask
  mode_t old = umask(027);
  std::string fresh = path("fresh");
  EXPECT_TRUE(w.save_file(fresh.c_str()));
  umask(old);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir).size(), 4u);   // messages, kept, link, fresh: no temporary left
}

// A save that fails leaves the old file as it was, the buffer modified, and says why. Each case
// runs in a child under a file size limit.
TEST_F(FilesTest, FailedSaveLeavesTheOldFile) {
  std::string big = repeat("0123456789abcdefghijklmnopqrstuvwxyz\n", 600);
  Bytes noise;
  unsigned seed = 1;
  for (int i = 0; i < 30000; i++) {
    seed = seed * 1103515245 + 12345;
    noise += (char)('a' + (seed >> 16) % 26);
  }
  struct Case { const char* name; std::string file; Bytes content; };
  const Case cases[] = {
      {"file size limit", path("limited"), big},
      {"file size limit, gzip", path("limited.gz"), gzip_member(noise)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(c.file, c.content);
    chmod(c.file.c_str(), 0644);
    write_bytes(log, "");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      NuvWidget w(0, 0, 600, 400, false, nullptr);
      if (!w.load_file(c.file.c_str())) _exit(11);
      w.insert_string(U("edit\n"), 5);
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(12);
      bool saved = w.save_file(c.file.c_str());
      _exit(saved ? 13 : w.modified ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(read_bytes(c.file) == c.content) << "the old file changed";
    Bytes said = messages();
    EXPECT_EQ(said.rfind("Cannot ", 0), 0u) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos)
        << said;
  }
  EXPECT_EQ(entries(dir).size(), 3u);   // messages, limited, limited.gz
}

// Where a rename would change more than the content, the file is written in place: a hard link
// keeps one text under both names, a file of another owner stays theirs, and a writable file in
// a directory we may not write is saved all the same. The owner cases run in a child that gives
// up root (root may write anything).
TEST_F(FilesTest, SaveWritesInPlaceWhereARenameWouldChangeMore) {
  const uid_t kOwner = 4242, kUser = 4243;
  const gid_t kGroup = 4244;
  struct Case {
    const char* name;
    std::string file, other_name;   // other_name: a hard link to the file
    uid_t file_uid;                 // owner given to the file (as root)
    gid_t file_gid;
    mode_t file_mode, dir_mode;
    bool as_user;                   // save as kUser (group kGroup) rather than as ourselves
  };
  std::string linked = path("linked"), shared = path("shared"), locked = path("locked");
  for (const std::string& d : {linked, shared, locked}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  const Case cases[] = {
      {"hard link", linked + "/a", linked + "/b", geteuid(), getegid(), 0644, 0755, false},
      {"owned by another user, group-writable", shared + "/theirs", "", kOwner, kGroup, 0664,
       0775, true},
      {"writable file, read-only directory", locked + "/mine", "", kUser, kGroup, 0644, 0555,
       true},
  };
  bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_user && !root) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root to play two users\n";
      continue;
    }
    std::string d = c.file.substr(0, c.file.rfind('/'));
    write_bytes(c.file, "old text\n");
    if (!c.other_name.empty()) ASSERT_EQ(link(c.file.c_str(), c.other_name.c_str()), 0);
    if (root) {
      ASSERT_EQ(chown(c.file.c_str(), c.file_uid, c.file_gid), 0);
      ASSERT_EQ(chown(d.c_str(), c.file_uid == kOwner ? kOwner : 0, kGroup), 0);
    }
    ASSERT_EQ(chmod(c.file.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(d.c_str(), c.dir_mode), 0);
    struct stat before;
    ASSERT_EQ(stat(c.file.c_str(), &before), 0);
    write_bytes(log, "");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.as_user) {
        gid_t groups[] = {kGroup};
        if (setgroups(1, groups) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(10);
      }
      NuvWidget w(0, 0, 600, 400, false, nullptr);
      if (!w.load_file(c.file.c_str())) _exit(11);
      w.insert_string(U("new "), 4);
      if (!w.save_file(c.file.c_str())) _exit(12);
      _exit(w.modified ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << messages();
    chmod(d.c_str(), 0755);
    struct stat after;
    ASSERT_EQ(stat(c.file.c_str(), &after), 0);
    EXPECT_EQ(read_bytes(c.file), "new old text\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, c.file_mode);
    if (!c.other_name.empty()) {
      EXPECT_EQ(read_bytes(c.other_name), "new old text\n");
      EXPECT_EQ(after.st_nlink, 2u);
    }
    size_t expected = c.other_name.empty() ? 1u : 2u;
    EXPECT_EQ(entries(d).size(), expected) << "a temporary was left";
  }
}

// A save that crashed left its temporary: the next save into that directory removes it, and
// only it: not the temporary of a live process, nor a file of that pattern that is not a
// regular file, nor names that merely look alike.
TEST_F(FilesTest, NextSaveRemovesTemporariesOfDeadSaves) {
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  std::string d = std::to_string(dead), live = std::to_string(getppid());
  const std::string stale = ".notes.nuvk-save-" + d + "-0";
  const std::vector<std::string> kept = {
      ".notes.nuvk-save-" + live + "-0",   // its process still runs
      ".notes.nuvk-save-" + d + "-x",      // not our pattern
      "notes.nuvk-save-" + d + "-0",       // not hidden: not ours
      ".dir.nuvk-save-" + d + "-1",        // a directory
  };
  write_bytes(path(stale), "half a save");
  for (const std::string& k : kept) {
    if (k.rfind(".dir", 0) == 0) ASSERT_EQ(mkdir(path(k).c_str(), 0755), 0);
    else write_bytes(path(k), "x");
  }
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("text\n"));
  ASSERT_TRUE(w.save_file(path("notes").c_str()));
  EXPECT_NE(access(path(stale).c_str(), F_OK), 0);
  for (const std::string& k : kept) EXPECT_EQ(access(path(k).c_str(), F_OK), 0) << k;
  EXPECT_EQ(read_bytes(path("notes")), "text\n");
}

TEST_F(FilesTest, TildeMatchesTheHomeDirectoryOnlyUpToASlash) {
  char* saved = NuvWidget::home_dir;
  char home[] = "/home/u";
  NuvWidget::home_dir = home;
  struct Case { const char* path; const char* shown; };
  const Case cases[] = {
      {"/home/u/x", "~/x"},
      {"/home/u", "~"},
      {"/home/user2/x", "/home/user2/x"},
      {"/home/ux", "/home/ux"},
      {"/etc/passwd", "/etc/passwd"},
  };
  for (const Case& c : cases) {
    std::string s = c.path;
    char* p = &s[0];
    NuvWidget::tilde(p);
    EXPECT_STREQ(p, c.shown) << c.path;
  }
  char home_slash[] = "/home/u/";
  NuvWidget::home_dir = home_slash;
  std::string s = "/home/u/x";
  char* p = &s[0];
  NuvWidget::tilde(p);
  EXPECT_STREQ(p, "~/x");
  NuvWidget::home_dir = saved;
}

TEST_F(FilesTest, DecodeUmask) {
  char* saved_home = NuvWidget::home_dir;
  char* saved_option = file_options.dir_umask;
  std::string home = path("u");
  for (const char* d : {"u", "u/work", "u/pub", "u/bad", "u/other", "u2", "u2/work"})
    ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
  std::string option = "~/work(022):~/pub():~/bad(9):" + home + "2/work(077):~2/work(070)";
  NuvWidget::home_dir = &home[0];
  file_options.dir_umask = &option[0];
  struct Case { std::string file; int mask; };
  const Case cases[] = {
      {home + "/work/f.c", 18},
      {home + "/pub/f", 0},
      {home + "/bad/f", -1},
      {home + "/other/f", -1},
      {home + "/work/../pub/f", 0},
      {home + "2/work/f", 63},   // a sibling of the home directory is not under it
      {home + "/missing/f", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(NuvWidget::decode_umask(c.file.c_str()), c.mask) << c.file;
  file_options.dir_umask = nullptr;
  EXPECT_EQ(NuvWidget::decode_umask((home + "/work/f.c").c_str()), -1);
  NuvWidget::home_dir = saved_home;
  file_options.dir_umask = saved_option;
}

namespace {

// The line table (when current) and the cursor line of each view agree with the text.
void expect_lines_right(NuvWidget& w) {
  ASSERT_EQ(*w.buf_end, '\n');
  ASSERT_EQ(w.buf_start[-1], '\n');
  ASSERT_EQ(*w.attr_end, 0);
  for (NuvWidget* v : {&w, w.twin}) {
    if (!v) continue;
    int line = 0;
    for (const unsigned char* p = w.buf_start; p < v->point; p++) line += *p == '\n';
    ASSERT_EQ(v->cur_line, line);
  }
  ASSERT_TRUE(w.table_current());
  int n = 1;
  ASSERT_EQ(w.line_start[0], w.buf_start);
  for (unsigned char* p = w.buf_start; p < w.buf_end; p++)
    if (*p == '\n') {
      ASSERT_EQ(w.line_start[n], p + 1) << "line " << n;
      n++;
    }
  ASSERT_EQ(w.n_lines, n);
  ASSERT_EQ(w.line_start[n], w.buf_end + 1);
}

struct LogRecord {
  int64_t start = -1;
  uint32_t kind = 99;
  int32_t offset = -1;
  Bytes data, attrs;
};

uint64_t le(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// The record that ends at `end` of the widget's undo log, found through its back link.
LogRecord record_before(NuvWidget& w, int64_t end) {
  LogRecord r;
  fflush(w.undo_fp);
  int fd = fileno(w.undo_fp);
  unsigned char link[8], head[33];
  if (pread(fd, link, 8, end - 8) != 8) return r;
  int64_t start = (int64_t)le(link, 8);
  if (pread(fd, head, 33, start) != 33) return r;
  r.start = start;
  r.kind = (uint32_t)le(head, 4);
  const bool no_attrs = r.kind & 0x100;   // the attribute stretch is left out: all zeros
  r.kind &= ~0x100u;
  r.offset = (int32_t)le(head + 17, 4);
  size_t len = (size_t)le(head + 29, 4);
  r.data.resize(len);
  r.attrs.resize(len);
  if (len && (pread(fd, &r.data[0], len, start + 33) != (ssize_t)len ||
              (!no_attrs && pread(fd, &r.attrs[0], len, start + 33 + (off_t)len) != (ssize_t)len)))
    r.kind = 98;
  return r;
}

}  // namespace

// A file is read straight into room opened at the cursor: text after the cursor, tracked
// positions, the twin, the line table and the undo record come out as for any insertion. When
// the content turns out unusable (damaged gzip, a damaged cipher), the room closes again and the
// buffer is as it was, sentinels and attributes included.
TEST_F(FilesTest, InsertingAFileInTheMiddleOfTheText) {
  std::string p = path("ins");
  const Bytes file = "caf\xC3\xA9\r\n\xE2\x82\xAC\r\nend";
  write_bytes(p, file);
  const Bytes internal = "caf\xE9\n\xA4\nend";
  NuvWidget* a = make_widget();
  NuvWidget* b = make_widget(a);
  ASSERT_TRUE(a->value(U("first\nsecond line\nthird\n")));
  a->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  a->make_lines(false);
  a->move_point_to(a->buf_start + 9);                 // "sec|ond"
  a->attr_start[12] = 5;                               // an attribute after the cursor
  a->mark() = a->buf_start + 3;                        // before the cursor: stays
  a->pos_slot[1] = a->point;                           // at the cursor: moves behind the text
  a->pos_slot[2] = a->buf_start + 20;                  // after it: moves
  b->move_point_to(b->buf_start + 20);
  const Bytes before = text_of(*a);
  const Bytes attrs_before((const char*)a->attr_start, before.size());

  // the second: an AES body whose pad count is larger than its blocks
  crypt_key::set_from_phrase("key");
  const Bytes bad_files[] = {gzip_member("text").substr(0, 12),
                             Bytes("\xa4\x7f\xb1\x47", 4) + Bytes(19, 's') + '\x0f'};
  for (const Bytes& bad : bad_files) {
    write_bytes(path("bad"), bad);
    FILE* fp = fopen(path("bad").c_str(), "rb");
    EXPECT_FALSE(a->insert_file(fp, path("bad").c_str(), false));
    fclose(fp);
    ASSERT_EQ(text_of(*a), before);
    EXPECT_EQ(Bytes((const char*)a->attr_start, before.size()), attrs_before);
    EXPECT_EQ(a->point, a->buf_start + 9);
    expect_lines_right(*a);
  }

  crypt_key::wipe();
  FILE* fp = fopen(p.c_str(), "rb");
  ASSERT_TRUE(a->insert_file(fp, p.c_str(), false));
  fclose(fp);
  const int64_t n = (int64_t)internal.size();
  EXPECT_EQ(text_of(*a), "first\nsec" + internal + "ond line\nthird\n");
  EXPECT_EQ(Bytes((const char*)a->attr_start + 9, (size_t)n), Bytes((size_t)n, '\0'));
  EXPECT_EQ(a->attr_start[12 + n], 5);
  EXPECT_EQ(a->point, a->buf_start + 9 + n);
  EXPECT_EQ(a->mark(), a->buf_start + 3);
  EXPECT_EQ(a->pos_slot[1], a->point);
  EXPECT_EQ(a->pos_slot[2], a->buf_start + 20 + n);
  EXPECT_EQ(b->point, b->buf_start + 20 + n);
  EXPECT_EQ(a->file_flags, 0);                         // the buffer's own flags are kept
  EXPECT_TRUE(a->modified);
  expect_lines_right(*a);

  LogRecord r = record_before(*a, a->redo_limit);
  EXPECT_EQ(r.kind, (uint32_t)NuvWidget::kUndoInsert);
  EXPECT_EQ(r.offset, 9);
  EXPECT_EQ(r.data, internal);
  EXPECT_EQ(r.attrs, Bytes((size_t)n, '\0'));
  bool file_event;
  ASSERT_TRUE(a->undo_block(file_event));
  EXPECT_EQ(text_of(*a), before);

  // on the last line the new entries of the line table are made as the newlines are counted
  a->move_point_to(a->buf_end - 2);
  b->move_point_to(b->buf_end);
  fp = fopen(p.c_str(), "rb");
  ASSERT_TRUE(a->insert_file(fp, p.c_str(), false));
  fclose(fp);
  EXPECT_EQ(text_of(*a), "first\nsecond line\nthir" + internal + "d\n");
  EXPECT_EQ(b->point, b->buf_end);
  expect_lines_right(*a);
  delete b;
  delete a;
}

// A loaded file's Insert record holds its text and as many zero attribute bytes. Past the end
// of the log those zeros are skipped over rather than written; over an older record they must
// still be written.
TEST_F(FilesTest, LoadRecordHoldsTheTextAndZeroAttributes) {
  const Bytes big = repeat("line of text \xC3\xA9\n", 20000);       // 320 KB
  const Bytes other = repeat("OTHER TEXT\n", 20000);                 // 220 KB
  std::string p = path("big"), q = path("other");
  write_bytes(p, big);
  write_bytes(q, other);
  NuvWidget* w = make_widget();
  ASSERT_TRUE(w->load_file(p.c_str()));
  LogRecord r = record_before(*w, w->redo_limit);                  // Movecur
  r = record_before(*w, r.start);                                   // Filename
  r = record_before(*w, r.start);
  EXPECT_EQ(r.kind, (uint32_t)NuvWidget::kUndoInsert);
  EXPECT_TRUE(r.data == repeat("line of text \xE9\n", 20000));
  EXPECT_TRUE(r.attrs == Bytes(r.data.size(), '\0'));

  // undone, the load's records are the redo future; the next load is written over them
  bool file_event;
  ASSERT_TRUE(w->undo_block(file_event));
  ASSERT_TRUE(text_of(*w).empty());
  FILE* fp = fopen(q.c_str(), "rb");
  ASSERT_TRUE(w->insert_file(fp, q.c_str(), false));
  fclose(fp);
  r = record_before(*w, w->redo_limit);
  EXPECT_EQ(r.kind, (uint32_t)NuvWidget::kUndoInsert);
  EXPECT_TRUE(r.data == other);
  EXPECT_TRUE(r.attrs == Bytes(other.size(), '\0'));
  ASSERT_TRUE(w->undo_block(file_event));
  ASSERT_TRUE(w->redo_block(file_event));
  EXPECT_TRUE(text_of(*w) == other);
  EXPECT_TRUE(Bytes((const char*)w->attr_start, other.size()) == Bytes(other.size(), '\0'));
  delete w;
}

// More newlines than the line table can take as they are counted: it is rebuilt when read.
TEST_F(FilesTest, FileOfNewlinesOutgrowsTheLineTable) {
  std::string p = path("newlines");
  write_bytes(p, Bytes(20000, '\n') + "x");
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(p.c_str()));
  ASSERT_TRUE(w.make_lines(false));
  EXPECT_EQ(w.n_lines, 20001);
  expect_lines_right(w);
}

// The slice size and hook of loads, put back when the test ends.
// A gzip file is inflated a step at a time with the hook between, however small the file:
// every member (an empty one too), whatever the encoding inside, bytes after the last member
// ignored. A damaged member is refused as a whole load refuses it; ^G keeps the text inflated
// so far, read-only; a text of one step is loaded without the hook; ciphered content inside is
// deciphered whole (here without a key: its bytes).
TEST_F(FilesTest, GzipLoadInSlicesInflatesEveryMemberOrStops) {
  LoadSlicesKept restore;
  static std::vector<double> dones;
  static size_t stop_at;   // the call of the hook that answers ^G, 0 none
  LongLoad::slice = 1000;
  LongLoad::hook = [](BufferView& v, double done) {
    EXPECT_TRUE(LongLoad::loading(v));
    EXPECT_EQ(*v.buf_end, '\n');
    dones.push_back(done);
    return dones.size() != stop_at;
  };
  crypt_key::wipe();
  Bytes utf8;
  for (int i = 0; i < 4000; i++) utf8 += "caf\xC3\xA9 \xE4\xB8\xAD\r\n";
  const Bytes utf8_text = repeat("caf\xE9 \xE4\xB8\xAD\n", 4000);
  const Bytes plain = repeat("the house is red\n", 6000);
  const Bytes latin = repeat("Stra\xDF" "e \xE9t\xE9\r\n", 5000);
  const Bytes packed = gzip_member(plain);
  Bytes corrupt = packed;
  corrupt[packed.size() / 2] ^= 0x55;
  const Bytes aes("\xa4\x7f\xb1\x47secret", 10);
  struct Case {
    const char* name;
    Bytes file;
    size_t stop_at;
    Bytes text;            // the buffer's text after the load
    int flags;             // the buffer's file flags after it
    bool sliced;
    const char* why;       // of a refused file
  } cases[] = {
      {"one member", packed, 0, plain, 4 | 32, true, nullptr},
      {"members, an empty one, bytes after",
       gzip_member(plain.substr(0, 30000)) + gzip_member("") + gzip_member(plain.substr(30000)) +
           "not a member",
       0, plain, 4 | 32, true, nullptr},
      {"UTF-8, CR-LF", gzip_member(utf8), 0, utf8_text, 2 | 16 | 32, true, nullptr},
      {"Latin-1, CR-LF", gzip_member(latin), 0, repeat("Stra\xDF" "e \xE9t\xE9\n", 5000),
       1 | 16 | 32, true, nullptr},
      // a file smaller than a slice whose text is many slices
      {"highly packed", gzip_member(repeat("a\n", 200000), 9), 0, repeat("a\n", 200000), 4 | 32,
       true, nullptr},
      {"one step", gzip_member("short\n"), 0, "short\n", 4 | 32, false, nullptr},
      {"empty", gzip_member(""), 0, "", 4 | 32, false, nullptr},
      // the start, then two steps of a slice each
      {"stopped inflating", packed, 3, plain.substr(0, 2000), 4 | 32, true, nullptr},
      {"ciphered inside", gzip_member(aes), 0, aes, 12 | 32, false, nullptr},
      {"truncated", packed.substr(0, packed.size() / 2), 0, "", 0, true, "truncated gzip data"},
      {"corrupt", corrupt, 0, "", 0, true, "corrupted gzip data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("loaded.gz");
    write_bytes(p, c.file);
    write_bytes(log, "");
    dones.clear();
    stop_at = c.stop_at;
    NuvWidget* w = make_widget();
    FILE* fp = fopen(p.c_str(), "rb");
    bool loaded = w->load_file(fp, p.c_str(), false);
    fclose(fp);
    EXPECT_FALSE(LongLoad::loading(*w));
    EXPECT_EQ(dones.empty(), !c.sliced);
    if (!dones.empty()) EXPECT_EQ(dones.back(), 1);
    if (c.why) {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(text_of(*w).empty());
      EXPECT_EQ(messages().substr(messages().rfind('\n', messages().size() - 2) + 1),
                p + ": " + c.why + "\n");
      delete w;
      continue;
    }
    ASSERT_TRUE(loaded) << messages();
    EXPECT_TRUE(text_of(*w) == c.text) << text_of(*w).size();
    EXPECT_EQ(w->file_flags, c.flags);
    EXPECT_FALSE(w->modified);
    EXPECT_EQ(w->read_only, c.stop_at != 0);
    EXPECT_EQ(LongLoad::take_stopped(*w), c.stop_at != 0);
    w->make_lines(false);
    expect_lines_right(*w);
    bool file_event;
    ASSERT_TRUE(w->undo_block(file_event));
    EXPECT_TRUE(text_of(*w).empty());
    ASSERT_TRUE(w->redo_block(file_event));
    EXPECT_TRUE(text_of(*w) == c.text);
    if (c.stop_at) {
      EXPECT_FALSE(w->save_file(p.c_str()));
      EXPECT_TRUE(read_bytes(p) == c.file);
    } else if (c.flags & 32 && !(c.flags & 8)) {
      // saved, it is one gzip member of the file's text
      w->insert_string(U("top\n"), 4);
      ASSERT_TRUE(w->save_file(p.c_str()));
      NuvWidget back(0, 0, 600, 400, false, nullptr);
      ASSERT_TRUE(back.load_file(p.c_str()));
      EXPECT_EQ(back.file_flags, c.flags);
      EXPECT_TRUE(text_of(back) == "top\n" + c.text);
    }
    delete w;
  }
}

// The old file a save replaces is copied into the undo log from its descriptor after the
// rename; undo puts back every byte of it.
TEST_F(FilesTest, SaveOverALargeFileCanBeUndone) {
  Bytes old_bytes;
  for (int i = 0; i < 300000; i++) old_bytes += (char)(i * 7 + i / 251);
  std::string p = path("target.bin");
  write_bytes(p, old_bytes);
  NuvWidget* w = make_widget();
  w->value(U("new text\n"));
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  ASSERT_TRUE(w->save_file(p.c_str()));
  ASSERT_EQ(read_bytes(p), "new text\n");
  LogRecord r = record_before(*w, w->redo_limit);
  ASSERT_EQ(r.kind, (uint32_t)NuvWidget::kUndoSavedFile);
  EXPECT_TRUE(r.data.substr(r.data.size() - old_bytes.size()) == old_bytes);
  EXPECT_TRUE(r.attrs == Bytes(r.data.size(), '\0'));
  bool file_event;
  ASSERT_TRUE(w->undo_block(file_event));
  EXPECT_TRUE(read_bytes(p) == old_bytes);
  EXPECT_EQ(entries(dir).size(), 2u);   // the file and the messages: no temporary left
  delete w;
}

// A save longer than a slice lets events through between its pieces (the hook): the file is
// whole once done, whatever the encoding and compression; the text is marked as being saved
// meanwhile, and a second save of it is refused. An edit between two pieces stops the save,
// and so does an exit: the old file stays whole, no temporary beside it.
TEST_F(FilesTest, SaveInSlicesWritesTheWholeTextOrLeavesTheOldFile) {
  SaveSlicesKept restore;
  static std::vector<double> dones;
  static int action;   // 1: a second save, 2: an edit, 3: an exit, at the second slice
  static std::string again;
  LongSave::slice = 1000;
  LongSave::hook = [](BufferView& v, double done) {
    EXPECT_TRUE(LongSave::saving(v));
    dones.push_back(done);
    if (dones.size() != 2) return;
    if (action == 1) {
      EXPECT_FALSE(v.save_file(again.c_str()));
    }
    if (action == 2) v.edit_count++;
    if (action == 3) exit(0);
  };
  Bytes utf8;
  for (int i = 0; i < 40000; i++) utf8 += "caf\xC3\xA9 \xE4\xB8\xAD\r\n";
  const Bytes plain = repeat("the house is red\n", 60000);
  struct Case {
    const char* name;
    const char* file;
    Bytes content;
    int action;
  } cases[] = {
      {"plain", "plain.txt", plain, 0},
      {"UTF-8, CR-LF", "utf8.txt", utf8, 1},
      {"gzip", "text.gz", gzip_member(plain), 0},
      {"edited meanwhile", "edited.txt", plain, 2},
      {"exit meanwhile", "exit.txt", utf8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path(c.file);
    again = path("again");
    write_bytes(p, c.content);
    write_bytes(log, "");
    dones.clear();
    action = c.action;
    if (c.action == 3) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        NuvWidget w(0, 0, 600, 400, false, nullptr);
        if (!w.load_file(p.c_str())) _exit(11);
        w.insert_string(U("edit\n"), 5);
        w.save_file(p.c_str());
        _exit(12);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      NuvWidget w(0, 0, 600, 400, false, nullptr);
      ASSERT_TRUE(w.load_file(p.c_str()));
      w.insert_string(U("edit\n"), 5);
      w.move_point_to(w.buf_start);
      bool saved = w.save_file(p.c_str());
      EXPECT_EQ(saved, c.action != 2);
      EXPECT_FALSE(LongSave::saving(w));
      EXPECT_EQ(w.modified, !saved);
      if (saved) {
        ASSERT_GE(dones.size(), 3u);
        EXPECT_EQ(dones.front(), 0);
        EXPECT_EQ(dones.back(), 1);
        for (size_t i = 1; i < dones.size(); i++) EXPECT_GT(dones[i], dones[i - 1]);
        NuvWidget back(0, 0, 600, 400, false, nullptr);
        ASSERT_TRUE(back.load_file(p.c_str()));
        EXPECT_EQ(back.file_flags, w.file_flags);
        const bool gz = c.content[0] == '\x1f';
        if (gz) EXPECT_TRUE(text_of(back) == "edit\n" + plain);
        else EXPECT_TRUE(read_bytes(p) == (c.action == 1 ? "edit\r\n" : "edit\n") + c.content);
      } else {
        EXPECT_EQ(messages(), "Cannot write " + p + ": the text changed while it was written\n");
      }
    }
    if (c.action >= 2) {
      EXPECT_TRUE(read_bytes(p) == c.content) << "the old file changed";
    }
    if (c.action == 1) {
      EXPECT_NE(messages().find("Saving...\n"), std::string::npos);
    }
    for (const std::string& e : entries(dir))
      EXPECT_EQ(e.find(".nuvk-save-"), std::string::npos) << e;
  }
}

// A file with a second hard link is written in place, a slice at a time as any large save:
// meanwhile no other save writes it and no load reads it half written, under either name. An
// edit between two pieces stops the save with the file incomplete, which the message says.
TEST_F(FilesTest, SaveInPlaceInSlicesKeepsOthersOutUntilTheFileIsWhole) {
  SaveSlicesKept restore;
  static int slices;
  static bool edit;
  static std::string twin;
  LongSave::slice = 1000;
  LongSave::hook = [](BufferView& v, double done) {
    if (done <= 0 || done >= 1 || ++slices != 2) return;
    NuvWidget other(0, 0, 600, 400, false, nullptr);
    EXPECT_FALSE(other.load_file(twin.c_str()));
    EXPECT_EQ(other.length(), 0);
    other.insert_string(U("other\n"), 6);
    EXPECT_FALSE(other.save_file(twin.c_str()));
    if (edit) v.edit_count++;
  };
  const Bytes old_text = repeat("the old house\n", 60000);
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited meanwhile" : "saved");
    std::string p = path(edited ? "e1" : "s1");
    twin = path(edited ? "e2" : "s2");
    write_bytes(p, old_text);
    ASSERT_EQ(link(p.c_str(), twin.c_str()), 0);
    write_bytes(log, "");
    slices = 0;
    edit = edited;
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.load_file(p.c_str()));
    w.insert_string(U("new\n"), 4);
    EXPECT_EQ(w.save_file(p.c_str()), !edited);
    EXPECT_GE(slices, 2);
    const std::string said = messages();
    EXPECT_NE(said.find(twin + ": being saved: open it once the save ends"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Cannot save " + twin + ": Device or resource busy"), std::string::npos)
        << said;
    EXPECT_TRUE(read_bytes(twin) == read_bytes(p));
    if (!edited) {
      EXPECT_TRUE(read_bytes(p) == "new\n" + old_text);
    } else {
      EXPECT_NE(said.find("Cannot write " + p + ": the text changed while it was written"
                          " (file incomplete: undo puts it back)"),
                std::string::npos)
          << said;
    }
    // Once the save is over, the file is anyone's again.
    NuvWidget after(0, 0, 600, 400, false, nullptr);
    EXPECT_TRUE(after.load_file(twin.c_str()));
  }
}

// Written in place, a text whose encoding may make it larger than the editor opens is counted
// before the first byte is written, between events as the writing is: the file is still the
// old one while they run.
TEST_F(FilesTest, SaveInPlaceCountsItsSizeBetweenEvents) {
  SaveSlicesKept restore;
  struct Limit {
    int64_t saved = BufferView::max_text;
    ~Limit() { BufferView::max_text = saved; }
  } limit;
  static std::string file;
  static Bytes old_text;
  static int while_counting;
  LongSave::slice = 1000;
  LongSave::hook = [](BufferView&, double done) {
    if (done > 0 && done < 1 && read_bytes(file) == old_text) while_counting++;
  };
  old_text = repeat("la maison \xC3\xA9t\xC3\xA9 rouge\n", 60000);
  file = path("u1");
  const std::string twin = path("u2");
  write_bytes(file, old_text);
  ASSERT_EQ(link(file.c_str(), twin.c_str()), 0);
  while_counting = 0;
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  ASSERT_TRUE(w.load_file(file.c_str()));
  w.insert_string(U("new\n"), 4);
  BufferView::max_text = (int64_t)old_text.size() * 2;   // more than a quarter: counted
  EXPECT_TRUE(w.save_file(file.c_str())) << messages();
  EXPECT_GE(while_counting, 2);
  EXPECT_TRUE(read_bytes(file) == "new\n" + old_text);
  EXPECT_TRUE(read_bytes(twin) == read_bytes(file));
}

// A load longer than a slice reads the file, and copies its text into the undo log, a slice at
// a time with the hook between: the text is whole and undoable once done, whatever its
// encoding; it is marked as being loaded meanwhile, takes no edit nor paste, and ends in its end
// sentinel whatever has been read after it. A stop while reading, looking at the bytes, decoding or logging leaves the part
// read (looked at, decoded, logged), read-only and said once, and undo and redo take that part.
TEST_F(FilesTest, LoadInSlicesReadsTheWholeFileOrStopsWithThePartRead) {
  LoadSlicesKept restore;
  static std::vector<double> dones;
  static int stop;   // 1: while reading, 2: while logging, 3: while looking, 4: while decoding
  LongLoad::slice = 1000;
  LongLoad::hook = [](BufferView& v, double done) {
    EXPECT_TRUE(LongLoad::loading(v));
    // What runs between the slices (a draw folding the last line) stops at the text's end.
    EXPECT_EQ(*v.buf_end, '\n');
    NuvWidget& w = static_cast<NuvWidget&>(v);
    EXPECT_FALSE(w.can_edit_here());
    w.paste("x", 1);
    dones.push_back(done);
    return !((stop == 1 && dones.size() == 3) || (stop == 2 && done > 0.3 && done < 1) ||
             (stop == 3 && done > 0.2 && done < 0.23) || (stop == 4 && done > 0.23 && done < 0.3));
  };
  Bytes utf8;
  for (int i = 0; i < 4000; i++) utf8 += "caf\xC3\xA9 \xE4\xB8\xAD\r\n";
  const Bytes plain = repeat("the house is red\n", 6000);
  const Bytes latin = repeat("Stra\xDF" "e \xE9t\xE9\r\n", 5000);
  struct Case {
    const char* name;
    Bytes content;
    int stop;
    bool sliced;
    Bytes text;   // the buffer's text after the load
  } cases[] = {
      {"plain", plain, 0, true, plain},
      {"UTF-8, CR-LF", utf8, 0, true, repeat("caf\xE9 \xE4\xB8\xAD\n", 4000)},
      {"gzip", gzip_member(plain), 0, true, plain},
      {"stopped reading", plain, 1, true, plain.substr(0, 2000)},
      {"stopped logging", utf8, 2, true, repeat("caf\xE9 \xE4\xB8\xAD\n", 4000).substr(0, 1000)},
      {"Latin-1, CR-LF", latin, 0, true, repeat("Stra\xDF" "e \xE9t\xE9\n", 5000)},
      // more lines than the line table holds: the text goes in whole once decoded
      {"short lines", repeat("a\n", 100000), 0, true, repeat("a\n", 100000)},
      // the blocks of 16 bytes looked at before the first pause: 1008 bytes
      {"stopped looking", plain, 3, true, plain.substr(0, 1008)},
      // the first lines, shown while reading (the 90 whole lines of the first 1000 bytes), then
      // a piece: 1000 bytes and the LF of the CR-LF that its last byte starts (91 lines)
      {"stopped decoding", utf8, 4, true, repeat("caf\xE9 \xE4\xB8\xAD\n", 4000).substr(0, 181 * 9)},
      // its start shown while reading, kept
      {"one line, stopped reading", Bytes(5000, 'x'), 1, true, Bytes(2000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("loaded");
    write_bytes(p, c.content);
    write_bytes(log, "");
    dones.clear();
    stop = c.stop;
    NuvWidget* w = make_widget();
    FILE* fp = fopen(p.c_str(), "rb");
    ASSERT_TRUE(w->load_file(fp, p.c_str(), false));
    fclose(fp);
    EXPECT_FALSE(LongLoad::loading(*w));
    EXPECT_TRUE(text_of(*w) == c.text) << text_of(*w).size();
    EXPECT_FALSE(w->modified);
    EXPECT_EQ(w->read_only, c.stop != 0);
    EXPECT_EQ(LongLoad::take_stopped(*w), c.stop != 0);
    EXPECT_FALSE(LongLoad::take_stopped(*w));
    if (!c.sliced) {
      EXPECT_TRUE(dones.empty());
    } else {
      ASSERT_GE(dones.size(), 3u);
      EXPECT_EQ(dones.front(), 0);
      EXPECT_EQ(dones.back(), 1);
      // (inflating, a step may read no more of the file than the one before)
      for (size_t i = 1; i < dones.size(); i++)
        if (c.content[0] == '\x1f') EXPECT_GE(dones[i], dones[i - 1]);
        else EXPECT_GT(dones[i], dones[i - 1]);
      EXPECT_NE(messages().find("Loading...\n"), std::string::npos);
    }
    w->make_lines(false);
    expect_lines_right(*w);
    LogRecord r = record_before(*w, w->redo_limit);   // Movecur
    r = record_before(*w, r.start);                   // Filename
    r = record_before(*w, r.start);
    EXPECT_EQ(r.kind, (uint32_t)NuvWidget::kUndoInsert);
    EXPECT_TRUE(r.data == c.text);
    bool file_event;
    ASSERT_TRUE(w->undo_block(file_event));
    EXPECT_TRUE(text_of(*w).empty());
    ASSERT_TRUE(w->redo_block(file_event));
    EXPECT_TRUE(text_of(*w) == c.text);
    // the part is never written over the whole file; under another name it is
    EXPECT_EQ(w->save_file(p.c_str()), c.stop == 0);
    EXPECT_TRUE(read_bytes(p) == c.content);
    if (c.stop) {
      EXPECT_EQ(messages().substr(messages().rfind('\n', messages().size() - 2) + 1),
                p + ": not saved: only a part of it was loaded\n");
      EXPECT_TRUE(w->save_file(path("part").c_str()));
      NuvWidget back(0, 0, 600, 400, false, nullptr);
      ASSERT_TRUE(back.load_file(path("part").c_str()));
      EXPECT_TRUE(text_of(back) == c.text);
    }
    delete w;
  }
}

// While a load or a save lets events through, the text changes by nothing they do: each way
// into it, from the view at work or from a twin, is refused with what the work is doing, and
// nothing of the text moves. Once the work is over the same edits go through.
TEST_F(FilesTest, AHeldTextTakesNoEditFromTheEventsBetweenSlices) {
  LoadSlicesKept load_kept;
  SaveSlicesKept save_kept;
  LongLoad::slice = LongSave::slice = 1000;
  using Edit = bool (*)(NuvWidget&);
  static const struct {
    const char* name;
    Edit edit;
  } edits[] = {
      {"insert", [](NuvWidget& v) { return v.insert_string(U("x"), 1); }},
      {"delete", [](NuvWidget& v) { return v.delete_char(1); }},
      {"delete back", [](NuvWidget& v) { return v.delete_char(-1); }},
      {"overwrite", [](NuvWidget& v) { return v.replace_string(U("x"), 1); }},
      {"replace", [](NuvWidget& v) { return v.replace(v.buf_start + 1, 2, U("xyz"), 3); }},
      {"reserve", [](NuvWidget& v) { return v.reserve_insertion(10) != nullptr; }},
      {"clear", [](NuvWidget& v) { return v.clear_buffer(); }},
      {"undo", [](NuvWidget& v) { return v.undo_redo(1, false); }},
      {"paste", [](NuvWidget& v) {
         v.paste("x", 1);
         return false;
       }},
  };
  static NuvWidget* views[2];   // the view at work, its twin
  static const char* said;
  static int tried;
  static const auto try_all = [](BufferView& at) {
    if (tried++ != 1) return;   // the first pause between two slices
    for (NuvWidget* v : views) {
      ASSERT_EQ(v->buffer, at.buffer);
      const Bytes before = text_of(*v);
      const int edits_before = v->edit_count;
      for (const auto& e : edits) {
        SCOPED_TRACE(std::string(e.name) + (v == views[0] ? " (at work)" : " (twin)"));
        write_bytes(getenv("NUVK_MESSAGE_LOG"), "");
        EXPECT_FALSE(e.edit(*v));
        EXPECT_EQ(read_bytes(getenv("NUVK_MESSAGE_LOG")), std::string(said) + "\n");
        EXPECT_EQ(v->edit_count, edits_before);
        EXPECT_TRUE(text_of(*v) == before);
      }
    }
  };
  const Bytes text = repeat("the house is red\n", 600);
  const std::string p = path("held");
  for (const char* work : {"Loading...", "Saving..."}) {
    SCOPED_TRACE(work);
    said = work;
    tried = 0;
    write_bytes(p, text);
    NuvWidget* w = make_widget();
    NuvWidget* twin = make_widget(w);
    views[0] = w;
    views[1] = twin;
    if (said[0] == 'L') {
      LongLoad::hook = [](BufferView& v, double) {
        try_all(v);
        return true;
      };
      FILE* fp = fopen(p.c_str(), "rb");
      ASSERT_TRUE(w->load_file(fp, p.c_str(), false));
      fclose(fp);
      EXPECT_TRUE(text_of(*w) == text);
    } else {
      ASSERT_TRUE(w->load_file(p.c_str()));
      LongSave::hook = [](BufferView& v, double) { try_all(v); };
      w->insert_string(U("new\n"), 4);
      ASSERT_TRUE(w->save_file(p.c_str()));
      EXPECT_TRUE(read_bytes(p) == "new\n" + text);
    }
    EXPECT_GE(tried, 2);
    for (NuvWidget* v : views) {
      const int64_t n = v->length();
      EXPECT_TRUE(v->insert_string(U("x"), 1));
      EXPECT_EQ(v->length(), n + 1);
    }
    delete twin;
    delete w;
  }
}

// The first lines of a large file are in the buffer while the rest is still being read, read
// as they would be alone; once the whole file has been looked at, the text, its flags, the
// bytes kept raw and the undo record are those of a load in one go, whether the whole file
// is read as its first lines were or not.
TEST_F(FilesTest, FirstLinesShowWhileReadingAndEndAsALoadInOneGo) {
  LoadSlicesKept restore;
  static Bytes while_reading;   // the text when the reading was half done
  LongLoad::slice = 1000;
  auto sliced_hook = [](BufferView& v, double done) {
    if (done > 0 && done < 0.2 && while_reading.empty()) while_reading = text_of(static_cast<NuvWidget&>(v));
    return true;
  };
  const Bytes ascii = repeat("the house is red\n", 3000);
  const Bytes utf8 = repeat("caf\xC3\xA9 \xE4\xB8\xAD na\xC3\xAFve\n", 2000);
  const Bytes latin = repeat("Stra\xDF" "e \xE9t\xE9 gar\xE7on\n", 3000);
  const Bytes crlf = repeat("line with CR-LF\r\n", 100);
  // The first slice is 1000 bytes: the start of a longer first line is cut before byte 999 at
  // the latest, earlier when that byte continues a character or follows a CR.
  const Bytes words = repeat("caf\xC3\xA9 ", 166) + "x";   // 997 bytes
  const Bytes words_text = repeat("caf\xE9 ", 166) + "x";
  const Bytes one_line = repeat("the house is red ", 3000);
  enum { kNone = 0, kLines = -1, kLineStart = -2 };
  struct Case {
    const char* name;
    Bytes content;
    bool raw;
    int head;   // the text shown while reading: its whole lines, the start of its first line
                // (this long when > 0, a prefix of the text), or none
  } cases[] = {
      {"ASCII", ascii, false, kLines},
      {"UTF-8", utf8, false, kLines},
      {"UTF-8 then more Latin-1", repeat("caf\xC3\xA9\n", 200) + latin, false, kLines},
      {"Latin-1 then more UTF-8", repeat("caf\xE9\n", 200) + utf8, false, kLines},
      {"CR-LF then more LF", crlf + ascii, false, kLines},
      {"LF then more CR-LF", ascii.substr(0, 1700) + repeat(crlf, 40), false, kLines},
      {"gzip, UTF-8 then Latin-1", gzip_member(repeat("caf\xC3\xA9\n", 200) + latin), false, kLines},
      {"raw", repeat("caf\xC3\xA9\r\n", 200) + latin, true, kLines},
      {"first line longer than a slice", Bytes(3000, 'x') + "\n" + ascii, false, 999},
      {"one line", one_line, false, 999},
      {"one line, no newline at all", one_line.substr(0, 2500), false, 999},
      {"one line, the euro sign cut", words + "\xE2\x82\xAC" + repeat("caf\xC3\xA9 ", 500), false,
       (int)words_text.size()},
      {"one line, a raw character cut", words + "\xE4\xB8\xAD" + repeat("caf\xC3\xA9 ", 500),
       false, (int)words_text.size()},
      {"one line, an emoji cut", words + "\xF0\x9F\x98\x80" + repeat("caf\xC3\xA9 ", 500), false,
       (int)words_text.size()},
      {"one line of ASCII, then UTF-8", Bytes(1500, 'a') + repeat("caf\xC3\xA9 ", 500), false, 999},
      {"one line of Latin-1, a byte of 0x80-0xBF at the cut",
       repeat("Stra\xDF" "e \xE9 25\xB0 ", 200), false, 998},
      {"CR at the cut, then LF", Bytes(999, 'x') + "\r\n" + ascii, false, 999},
      {"CR at the cut, then CR-LF", Bytes(999, 'x') + "\r\n" + repeat(crlf, 40), false, 999},
      {"lone CR before the cut", Bytes(998, 'x') + "\ry" + one_line, false, 998},
      {"one line, raw", Bytes(998, 'x') + "\xC3\xA9\r\n" + latin, true, 998},
      {"one line, gzip", gzip_member(one_line + "caf\xC3\xA9"), false, kLineStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("loaded");
    write_bytes(p, c.content);
    auto load = [&](NuvWidget& w, bool sliced) {
      LongLoad::hook = sliced ? +sliced_hook : nullptr;
      FILE* fp = fopen(p.c_str(), "rb");
      bool ok = fp && w.load_file(fp, p.c_str(), c.raw);
      if (fp) fclose(fp);
      return ok;
    };
    NuvWidget one_go(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(load(one_go, false));
    while_reading.clear();
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(load(w, true));
    if (c.head == kLines) {
      ASSERT_FALSE(while_reading.empty());
      EXPECT_EQ(while_reading.back(), '\n');
      EXPECT_LE(while_reading.size(), 1000u);
    } else if (c.head == kNone) {
      EXPECT_TRUE(while_reading.empty());
    } else {
      ASSERT_FALSE(while_reading.empty());
      if (c.head > 0) {
        EXPECT_EQ(while_reading.size(), (size_t)c.head);
      }
      EXPECT_EQ(while_reading.find('\n'), Bytes::npos);
      EXPECT_TRUE(text_of(one_go).compare(0, while_reading.size(), while_reading) == 0);
    }
    EXPECT_TRUE(text_of(w) == text_of(one_go)) << text_of(w).size() << " " << text_of(one_go).size();
    EXPECT_EQ(w.file_flags, one_go.file_flags);
    EXPECT_EQ(w.write_crlf, one_go.write_crlf);
    EXPECT_FALSE(w.modified);
    w.make_lines(false);
    expect_lines_right(w);
    LogRecord r = record_before(w, w.redo_limit);   // Movecur
    r = record_before(w, r.start);                   // Filename
    r = record_before(w, r.start);
    EXPECT_EQ(r.kind, (uint32_t)NuvWidget::kUndoInsert);
    EXPECT_TRUE(r.data == text_of(one_go));
    // the bytes kept raw too: both write the same file
    ASSERT_TRUE(w.save_file(path("sliced").c_str()));
    ASSERT_TRUE(one_go.save_file(path("one-go").c_str()));
    EXPECT_TRUE(read_bytes(path("sliced")) == read_bytes(path("one-go")));
  }
}

// A large load stopped at its start gives back the room it took for the whole file: the
// process keeps about what the part loaded needs, not the file's size twice over.
TEST_F(FilesTest, StoppedLoadGivesBackTheRoomOfTheWholeFile) {
  LoadSlicesKept restore;
  LongLoad::slice = 1 << 20;
  // Stopped while copying into the undo log: the whole file has been read and decoded.
  LongLoad::hook = [](BufferView&, double done) { return !(done > 0.31 && done < 1); };
  auto resident = [] {
    long pages = 0, rss = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f && fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    if (f) fclose(f);
    return (int64_t)rss * sysconf(_SC_PAGESIZE);
  };
  const int64_t kSize = 96 << 20;
  std::string p = path("big");
  {
    const Bytes line = "the house is red, the sky is blue\n";
    Bytes chunk = repeat(line, (1 << 20) / (int)line.size());
    std::ofstream out(p, std::ios::binary);
    for (int64_t n = 0; n < kSize; n += (int64_t)chunk.size()) out << chunk;
  }
  NuvWidget* w = make_widget();
  const int64_t before = resident();
  FILE* fp = fopen(p.c_str(), "rb");
  ASSERT_TRUE(w->load_file(fp, p.c_str(), false));
  fclose(fp);
  EXPECT_TRUE(w->read_only);
  EXPECT_LT(w->length(), kSize / 8);
  const int64_t kept = resident() - before;
  EXPECT_LT(kept, kSize / 2) << kept / (1 << 20) << " MB kept";
  // The room given back reads as free room again: the part grows and loads as any text.
  w->read_only = false;
  w->move_point_to(w->buf_end);
  const Bytes more = repeat("more\n", 200000);
  ASSERT_TRUE(w->insert_string((const unsigned char*)more.data(), (int)more.size()));
  w->make_lines(false);
  expect_lines_right(*w);
  delete w;
}
