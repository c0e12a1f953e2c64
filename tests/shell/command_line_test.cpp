/*
 * Table-driven tests of the startup command-line scans. first_scan reads the switches that pick
 * the process mode and may end startup; second_scan sets the debug and no-nuvkrc statics;
 * third_scan fills a table of per-file requests with geometry, search text and font size. Each
 * case builds a writable argv through Args, resets the process-wide statics, and compares the
 * returned status, the StartupFlags bits, the error text and the table records against its row.
 * Third-scan cases first require first_scan to return kScanGoOn and pass it the flags it set.
 * Further tests cover the geometry, diff-path, search-copy, usage-text and port helpers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>   // process_state.h uses sig_atomic_t
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "widget/nuv_widget.h"

namespace {

// Stands as argv[0]; the expected error messages begin with this path, as unknown() and
// font_range() build them.
const char kProg[] = "/usr/bin/nuvk";

// A writable argument vector: the program path, then the given arguments.
class Args {
public:
  // Copies the arguments, puts kProg in front, then takes pointers into each stored string. store_
  // is never resized after that, so the pointers stay valid for the object's life. A trailing null
  // ends argv as main receives it, while argc() leaves it out: {"a.txt"} gives argc 2.
  explicit Args(const std::vector<std::string>& args) : store_(args) {
    store_.insert(store_.begin(), kProg);
    for (auto& s : store_) ptrs_.push_back(&s[0]);
    ptrs_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store_.size()); }
  char** argv() { return ptrs_.data(); }

private:
  // Owns the argument text that ptrs_ points into.
  std::vector<std::string> store_;
  // One writable pointer per stored string, then a null.
  std::vector<char*> ptrs_;
};

// The scans set process-wide values: every case starts from the defaults.
void reset_globals() {
  _debug_mode = false;
  NuvEdit::no_nuvkrc = false;
  NuvEdit::alt_display = false;
  // 14 is the font size the table rows expect when no font-size switch is given.
  NuvWidget::default_font_size = 14;
}

// Expected text for usage failures: the given prefix followed by the whole usage_text.
std::string usage_with(const std::string& before) { return before + usage_text; }
// Message for an unknown switch, e.g. '-fx' gives the program path, ": unknown switch: '-fx'", a
// newline, then the usage text.
std::string unknown(const char* arg) {
  return usage_with(std::string(kProg) + ": unknown switch: '" + arg + "'\n");
}
// Font-size range message; unlike unknown() it carries no usage text.
std::string font_range(const char* arg) {
  return std::string(kProg) + ": font size out of range (4 to 144): '" + arg + "'\n";
}

// ---------------------------------------------------------------- first scan

enum FirstBits { kDaemon = 1, kClientNow = 2, kWait = 4, kDumpOptions = 8, kDumpVars = 16,
                 kAlt = 32 };

// One first_scan row. status is the expected return (kScanGoOn to continue, otherwise the exit
// status). bits is an OR of FirstBits naming the StartupFlags that must be set, and err is the
// exact expected message.
struct FirstCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  int bits;
  std::string err;
};

// What first_scan reports when -w is the last argument or is followed by an option instead of a
// file.
const std::string kWaitUsage = std::string("usage: ") + kProg + " [options] -w file_1 ... file_N\n";

// Rows show that first_scan takes -d, -da and -daemon for daemon mode but not -de, -debug or
// -daemonx. It skips the value after -g, -s and -D without examining it and stops at -i or -I. It
// ends with status 0 on -q only once daemon mode is chosen. A lone dash or an unrecognised letter
// returns 1 with the bare usage text.
std::vector<FirstCase> first_cases() {
  return {
      {"NoArgument", {}, kScanGoOn, 0, ""},
      {"FileOnly", {"a.txt"}, kScanGoOn, 0, ""},
      {"DSelectsDaemon", {"-d"}, kScanGoOn, kDaemon, ""},
      {"DaSelectsDaemon", {"-da"}, kScanGoOn, kDaemon, ""},
      {"DaemonSelectsDaemon", {"-daemon"}, kScanGoOn, kDaemon, ""},
      {"DeIsNotDaemon", {"-de"}, kScanGoOn, 0, ""},
      {"DebugIsNotDaemon", {"-debug"}, kScanGoOn, 0, ""},
      {"DaemonxIsNotDaemon", {"-daemonx"}, kScanGoOn, 0, ""},
      {"BDoesNothingHere", {"-b", "-bx"}, kScanGoOn, 0, ""},
      {"LowerIRunsClient", {"-i"}, kScanGoOn, kClientNow, ""},
      {"UpperIRunsClient", {"-I"}, kScanGoOn, kClientNow, ""},
      {"IStopsTheScan", {"-i", "-x"}, kScanGoOn, kClientNow, ""},
      {"QRunsClient", {"-q"}, kScanGoOn, kClientNow, ""},
      {"QAfterDaemonEnds0", {"-daemon", "-q"}, 0, kDaemon, ""},
      {"QBeforeDaemonRunsClient", {"-q", "-daemon"}, kScanGoOn, kClientNow, ""},
      {"AltDisplay", {"-a"}, kScanGoOn, kAlt, ""},
      {"AltDisplayWhole", {"-alt-display"}, kScanGoOn, kAlt, ""},
      {"AxIsNotAltDisplay", {"-ax"}, kScanGoOn, 0, ""},
      {"DumpOptions", {"-o"}, kScanGoOn, kDumpOptions, ""},
      {"DumpOptionsLong", {"-options"}, kScanGoOn, kDumpOptions, ""},
      {"DumpVariables", {"-v"}, kScanGoOn, kDumpVars, ""},
      {"WaitWithFile", {"-w", "f"}, kScanGoOn, kWait, ""},
      {"WaitLong", {"-wait", "f"}, kScanGoOn, kWait, ""},
      {"WaitLast", {"f", "-w"}, 1, 0, kWaitUsage},
      {"WaitBeforeOption", {"-w", "-d", "f"}, 1, 0, kWaitUsage},
      {"GeometryValueIsNoOption", {"-g", "-10-20", "file"}, kScanGoOn, 0, ""},
      {"GeometryValueNotLookedAt", {"-g", "-x"}, kScanGoOn, 0, ""},
      {"SearchValueNotLookedAt", {"-s", "-x", "f"}, kScanGoOn, 0, ""},
      {"DiffValuesNotLookedAt", {"-D", "-x", "-q", "-d"}, kScanGoOn, kDaemon, ""},
      {"QAfterSearchValue", {"-s", "x", "-q"}, kScanGoOn, kClientNow, ""},
      {"DigitIgnored", {"-5"}, kScanGoOn, 0, ""},
      {"LoneDash", {"-"}, 1, 0, usage_text},
      {"BelowZero", {"-+"}, 1, 0, usage_text},
      {"AboveW", {"-z"}, 1, 0, usage_text},
      {"OtherLetter", {"-x"}, 1, 0, usage_text},
      {"LoneU", {"-u"}, 1, 0, usage_text},
      {"OtherCapital", {"-A"}, 1, 0, usage_text},
  };
}

// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const FirstCase& c, std::ostream* os) { *os << c.name; }

class FirstScan : public ::testing::TestWithParam<FirstCase> {
protected:
  // Each row starts from the default statics, since a scan in an earlier row may have changed
  // them.
  void SetUp() override { reset_globals(); }
};

TEST_P(FirstScan, Case) {
  const FirstCase& c = GetParam();
  Args args(c.args);
  StartupFlags flags;
  std::string err;
  EXPECT_EQ(first_scan(args.argc(), args.argv(), flags, err), c.status);
  // Every flag is compared, so a row also fails when the scan sets a flag the row does not list.
  EXPECT_EQ(flags.daemon, (c.bits & kDaemon) != 0);
  EXPECT_EQ(flags.run_client_now, (c.bits & kClientNow) != 0);
  EXPECT_EQ(flags.wait, (c.bits & kWait) != 0);
  EXPECT_EQ(flags.dump_options, (c.bits & kDumpOptions) != 0);
  EXPECT_EQ(flags.dump_variables, (c.bits & kDumpVars) != 0);
  EXPECT_EQ(flags.alt_display, (c.bits & kAlt) != 0);
  EXPECT_EQ(err, c.err);
}

// The generator names each instance after its row, so row names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, FirstScan, ::testing::ValuesIn(first_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- second scan

struct SecondCase {
  const char* name;
  std::vector<std::string> args;
  bool debug;
  bool no_nuvkrc;
};

// Rows show second_scan sets _debug_mode for -b exactly and for -de and -debug, but not for -bx,
// -d or -daemon. It sets no_nuvkrc for -no-nu, -no-nuvkrc and -no-nuvkrcX, but not for -no-n or
// -no-splash.
std::vector<SecondCase> second_cases() {
  return {
      {"Nothing", {"f"}, false, false},
      {"B", {"-b"}, true, false},
      {"BWithLetters", {"-bx"}, false, false},
      {"De", {"-de"}, true, false},
      {"Debug", {"-debug"}, true, false},
      {"DIsDaemonNotDebug", {"-d"}, false, false},
      {"Daemon", {"-daemon"}, false, false},
      {"NoNuvkrc", {"-no-nuvkrc"}, false, true},
      {"NoNu", {"-no-nu"}, false, true},
      {"NoNuvkrcLonger", {"-no-nuvkrcX"}, false, true},
      {"NoNIsTooShort", {"-no-n"}, false, false},
      {"NoSplash", {"-no-splash"}, false, false},
      {"Both", {"f", "-no-nuvkrc", "-b"}, true, true},
  };
}

void PrintTo(const SecondCase& c, std::ostream* os) { *os << c.name; }

class SecondScan : public ::testing::TestWithParam<SecondCase> {
protected:
  void SetUp() override { reset_globals(); }
};

TEST_P(SecondScan, Case) {
  const SecondCase& c = GetParam();
  Args args(c.args);
  // second_scan returns nothing; its effect is read back from the statics.
  second_scan(args.argc(), args.argv());
  EXPECT_EQ(_debug_mode, c.debug);
  EXPECT_EQ(NuvEdit::no_nuvkrc, c.no_nuvkrc);
}

INSTANTIATE_TEST_SUITE_P(Table, SecondScan, ::testing::ValuesIn(second_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- third scan

enum ThirdBits { kFundamental = 1, kNoSplash = 2, kNoReopen = 4, kNoLaunchIcon = 8, kDiff = 16 };

// Expected content of one Filereq. x and y use the scan's shifted coordinates, where 0 means no
// position, and columns and lines of -1 mean no size.
struct Rec {
  std::string path;
  int x, y, columns, lines;
  std::string search;
};

// A record with no -g value: position 0,0, size -1,-1, and optionally search text.
Rec file(const std::string& path, const std::string& search = "") {
  return {path, 0, 0, -1, -1, search};
}
Rec placed(const std::string& path, int x, int y, int columns, int lines) {
  return {path, x, y, columns, lines, ""};
}

// One third_scan row: expected status and message, file count, the records to compare, an OR of
// ThirdBits for the StartupFlags that must be set, and the resulting default font size.
struct ThirdCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  int count;
  std::vector<Rec> records;   // records[0..], also past count (an option for no file)
  int bits;
  int font_size;
  std::string err;
};

const std::string kSearchError = "Error: -s option needs a string to be searched.\n";
const std::string kDiffError = "Error: -D(iff) option needs two files to compare.\n";
// 70 characters, more than the 63 a search field keeps.
const std::string kLong70 = std::string(35, 'a') + std::string(35, 'b');

// Geometry rows show the stored position is the offset moved one step away from zero with its sign
// kept: +10+20 becomes 11,21, -10-20 becomes -11,-21 and +0-0 becomes 1,-1, so 0 stays free to
// mean unplaced. +2147483646 therefore becomes INT_MAX, and +2147483647 is refused because its
// shifted value would not fit in an int.
std::vector<ThirdCase> third_cases() {
  const std::string p(kProg);
  // A -g or -s value applies to the next file name; with no file after it, record 0 still receives
  // it. -f followed by a number sets the font size, and followed by anything else it forces
  // fundamental mode. "0x10" gives 16, so the base is taken from the number's prefix; values
  // outside 4 to 144 are refused. With -w the file names are not entered, and -l, -lxyz and -no-l
  // all set no_launch_icon.
  return {
      {"Files", {"a.txt", "/tmp/b"}, kScanGoOn, 2, {file("a.txt"), file("/tmp/b")}, 0, 14, ""},
      {"NoFile", {"-d"}, kScanGoOn, 0, {file("")}, 0, 14, ""},
      {"GeometryFull", {"-g", "100x40+10+20", "f"}, kScanGoOn, 1,
       {placed("f", 11, 21, 100, 40)}, 0, 14, ""},
      {"GeometryNegative", {"-g", "-10-20", "file"}, kScanGoOn, 1,
       {placed("file", -11, -21, -1, -1)}, 0, 14, ""},
      {"GeometryZeroes", {"-g", "+0-0", "f"}, kScanGoOn, 1, {placed("f", 1, -1, -1, -1)}, 0, 14,
       ""},
      {"GeometrySizeOnly", {"-g", "80x24", "f"}, kScanGoOn, 1, {placed("f", 0, 0, 80, 24)}, 0,
       14, ""},
      {"GeometryLargest", {"-g", "+2147483646-2147483646", "f"}, kScanGoOn, 1,
       {placed("f", INT_MAX, -INT_MAX, -1, -1)}, 0, 14, ""},
      {"GeometryWithoutFile", {"-g", "100x40+10+20"}, kScanGoOn, 0,
       {placed("", 11, 21, 100, 40)}, 0, 14, ""},
      {"GeometryAppliesToNextFile", {"a", "-g", "80x24", "b"}, kScanGoOn, 2,
       {file("a"), placed("b", 0, 0, 80, 24)}, 0, 14, ""},
      {"GeometryHalf", {"-g", "10x"}, 1, 0, {file("")}, 0, 14,
       "invalid geometry: '-g 10x' (-g [WxH][+-X+-Y])\n"},
      {"GeometryMissing", {"-g"}, 1, 0, {}, 0, 14, "Bad geometry spec: '-g' (+-X+-Y)\n"},
      {"GeometryZeroWidth", {"-g", "0x10"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g 0x10' (-g [WxH][+-X+-Y])\n"},
      {"GeometryOneValue", {"-g", "+10"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g +10' (-g [WxH][+-X+-Y])\n"},
      {"GeometryBadMiddle", {"-g", "+10x20"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g +10x20' (-g [WxH][+-X+-Y])\n"},
      {"GeometryLetters", {"-g", "abc"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g abc' (-g [WxH][+-X+-Y])\n"},
      {"GeometryOverflow", {"-g", "+2147483647+0"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g +2147483647+0' (-g [WxH][+-X+-Y])\n"},
      {"GeometrySizeOverflow", {"-g", "99999999999x10"}, 1, 0, {}, 0, 14,
       "invalid geometry: '-g 99999999999x10' (-g [WxH][+-X+-Y])\n"},
      {"SearchTab", {"-s", "foo\\tbar", "f"}, kScanGoOn, 1, {file("f", "foo\tbar")}, 0, 14, ""},
      {"SearchEscapes", {"-s", "\\x\\n\\r\\\\", "f"}, kScanGoOn, 1, {file("f", "x\n\r\\")}, 0, 14,
       ""},
      {"SearchTrailingBackslash", {"-s", "abc\\", "f"}, kScanGoOn, 1, {file("f", "abc\\")}, 0,
       14, ""},
      {"SearchCutTo63", {"-s", kLong70, "f"}, kScanGoOn, 1, {file("f", kLong70.substr(0, 63))},
       0, 14, ""},
      {"SearchForNextFile", {"a", "-s", "x", "b"}, kScanGoOn, 2, {file("a"), file("b", "x")}, 0,
       14, ""},
      {"SearchMissing", {"-s"}, 1, 0, {}, 0, 14, kSearchError},
      {"SearchBeginsWithDash", {"-s", "-x", "f"}, 1, 0, {}, 0, 14, kSearchError},
      {"FontSizeThenFile", {"-f", "12", "file"}, kScanGoOn, 1, {file("file")}, 0, 12, ""},
      {"FundamentalFile", {"-f", "file"}, kScanGoOn, 1, {file("file")}, kFundamental, 14, ""},
      {"FAlone", {"-f"}, 1, 0, {}, 0, 14,
       "usage: " + p + " -f(ontsize) number\n   or: " + p + " -f(undamental) file_1 ... file_N\n"},
      {"Fundmd", {"-fundmd", "f"}, kScanGoOn, 1, {file("f")}, kFundamental, 14, ""},
      {"Fu", {"-fu", "f"}, kScanGoOn, 1, {file("f")}, kFundamental, 14, ""},
      {"FontsizeBase0", {"-fontsize", "0x10", "f"}, kScanGoOn, 1, {file("f")}, 0, 16, ""},
      {"FontSizeTooLarge", {"-f", "100000", "f"}, 1, 0, {}, 0, 14, font_range("100000")},
      {"FontSizeZero", {"-f", "0", "f"}, 1, 0, {}, 0, 14, font_range("0")},
      {"FontsizeNegative", {"-fontsize", "-3"}, 1, 0, {}, 0, 14, font_range("-3")},
      {"FontsizeHuge", {"-fontsize", "99999999999999999999"}, 1, 0, {}, 0, 14,
       font_range("99999999999999999999")},
      {"FontSizeLargest", {"-f", "144"}, kScanGoOn, 0, {}, 0, 144, ""},
      {"FontsizeSmallest", {"-fontsize", "4"}, kScanGoOn, 0, {}, 0, 4, ""},
      {"FontsizeMissing", {"-fo"}, 1, 0, {}, 0, 14, "usage: " + p + " -f(ontsize) number\n"},
      {"FOther", {"-fx"}, 1, 0, {}, 0, 14, unknown("-fx")},
      {"DOther", {"-dx"}, 1, 0, {}, 0, 14, unknown("-dx")},
      {"DebugLonger", {"-debugx"}, 1, 0, {}, 0, 14, unknown("-debugx")},
      {"AOther", {"-ax"}, 1, 0, {}, 0, 14, unknown("-ax")},
      {"Digit", {"-5"}, 1, 0, {}, 0, 14, unknown("-5")},
      {"NoOther", {"-no-x"}, 1, 0, {}, 0, 14, unknown("-no-x")},
      {"AcceptedNothingMore", {"-b", "-bx", "-de", "-d", "-a", "-n", "-no", "-no-", "-no-fork",
                               "-no-nuvkrc", "f"},
       kScanGoOn, 1, {file("f")}, 0, 14, ""},
      {"LaunchIcon", {"-l"}, kScanGoOn, 0, {}, kNoLaunchIcon, 14, ""},
      {"LaunchIconLetters", {"-lxyz"}, kScanGoOn, 0, {}, kNoLaunchIcon, 14, ""},
      {"NoLaunchIcon", {"-no-l"}, kScanGoOn, 0, {}, kNoLaunchIcon, 14, ""},
      {"Splash", {"-p"}, kScanGoOn, 0, {}, kNoSplash, 14, ""},
      {"NoSplash", {"-no-s"}, kScanGoOn, 0, {}, kNoSplash, 14, ""},
      {"Reopen", {"-r"}, kScanGoOn, 0, {}, kNoReopen, 14, ""},
      {"NoReopen", {"-no-reopen"}, kScanGoOn, 0, {}, kNoReopen, 14, ""},
      {"WaitSkipsFiles", {"-w", "f1", "f2"}, kScanGoOn, 0, {file("")}, 0, 14, ""},
      {"DiffOneFile", {"-D", "a"}, 1, 0, {}, 0, 14, kDiffError},
      {"DiffOptionAsFile", {"-D", "a", "-b"}, 1, 0, {}, 0, 14, kDiffError},
  };
}

void PrintTo(const ThirdCase& c, std::ostream* os) { *os << c.name; }

class ThirdScan : public ::testing::TestWithParam<ThirdCase> {
protected:
  void SetUp() override { reset_globals(); }
};

TEST_P(ThirdScan, Case) {
  const ThirdCase& c = GetParam();
  Args args(c.args);
  StartupFlags flags;
  std::string err;
  // third_scan reads the flags that first_scan set, so first_scan must accept the line first; on
  // refusal the streamed err shows why.
  ASSERT_EQ(first_scan(args.argc(), args.argv(), flags, err), kScanGoOn) << err;
  Filereq table[kMaxFiles];
  // A nonzero fill pattern, so any field the scan leaves unwritten differs from the expected
  // value.
  memset(table, 0x5a, sizeof table);
  // No valid count, so a scan that never writes count fails the comparison.
  int count = -7;
  EXPECT_EQ(third_scan(args.argc(), args.argv(), flags, table, count, err), c.status);
  EXPECT_EQ(err, c.err);
  // count is compared only for rows that expect success.
  if (c.status == kScanGoOn) {
    EXPECT_EQ(count, c.count);
  }
  // Records are compared up to the length of the row's list, which may go past count: a row with
  // no file still expects record 0 to have been reset.
  for (size_t i = 0; i < c.records.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    const Rec& r = c.records[i];
    EXPECT_EQ(std::string(table[i].path), r.path);
    EXPECT_EQ(table[i].x, r.x);
    EXPECT_EQ(table[i].y, r.y);
    EXPECT_EQ(table[i].columns, r.columns);
    EXPECT_EQ(table[i].lines, r.lines);
    EXPECT_EQ(std::string(table[i].search), r.search);
  }
  EXPECT_EQ(flags.force_fundamental, (c.bits & kFundamental) != 0);
  EXPECT_EQ(flags.no_splash, (c.bits & kNoSplash) != 0);
  EXPECT_EQ(flags.no_reopen, (c.bits & kNoReopen) != 0);
  EXPECT_EQ(flags.no_launch_icon, (c.bits & kNoLaunchIcon) != 0);
  EXPECT_EQ(flags.diff, (c.bits & kDiff) != 0);
  EXPECT_EQ(NuvWidget::default_font_size, c.font_size);
}

INSTANTIATE_TEST_SUITE_P(Table, ThirdScan, ::testing::ValuesIn(third_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class CommandLine : public ::testing::Test {
protected:
  void SetUp() override { reset_globals(); }

  // Runs both scans with fresh flags, as ThirdScan does. It uses EXPECT because gtest allows
  // ASSERT only in functions returning void, so third_scan runs even if first_scan refuses.
  int third(Args& args, Filereq* table, int& count, std::string& err) {
    StartupFlags flags;
    EXPECT_EQ(first_scan(args.argc(), args.argv(), flags, err), kScanGoOn);
    return third_scan(args.argc(), args.argv(), flags, table, count, err);
  }
};

// kMaxFiles names fill the table exactly, the last being f63. One more name makes third_scan
// return 1.
TEST_F(CommandLine, SixtyFourFilesFitTheSixtyFifthIsRefused) {
  std::vector<std::string> names;
  for (int i = 0; i < kMaxFiles; i++) names.push_back("f" + std::to_string(i));
  Filereq table[kMaxFiles];
  int count = 0;
  std::string err;
  Args full(names);
  EXPECT_EQ(third(full, table, count, err), kScanGoOn);
  EXPECT_EQ(count, kMaxFiles);
  EXPECT_STREQ(table[kMaxFiles - 1].path, "f63");

  names.push_back("f64");
  Args over(names);
  EXPECT_EQ(third(over, table, count, err), 1);
  EXPECT_EQ(err, "too much file names (< 64).\n");
}

TEST_F(CommandLine, OptionForASixtyFifthFileIsRefused) {
  // -g or -s after a full table would start a 65th record, so it is refused even though no file
  // name follows.
  for (const char* option : {"-g", "-s"}) {
    std::vector<std::string> names;
    for (int i = 0; i < kMaxFiles; i++) names.push_back("f" + std::to_string(i));
    names.push_back(option);
    // Gives each option a value it accepts, so only the table limit can make the scan fail.
    names.push_back(option[1] == 'g' ? "80x24" : "x");
    Args args(names);
    Filereq table[kMaxFiles];
    int count = 0;
    std::string err;
    EXPECT_EQ(third(args, table, count, err), 1) << option;
    EXPECT_EQ(err, "too much file names (< 64).\n") << option;
  }
}

// A 255-byte path is stored whole; a 256-byte one is refused, and the message quotes it.
TEST_F(CommandLine, PathOf256BytesIsRefused) {
  Filereq table[kMaxFiles];
  int count = 0;
  std::string err;
  std::string fits(255, 'p');
  Args ok({fits});
  EXPECT_EQ(third(ok, table, count, err), kScanGoOn);
  EXPECT_EQ(std::string(table[0].path), fits);

  std::string too_long(256, 'p');
  Args refused({too_long});
  EXPECT_EQ(third(refused, table, count, err), 1);
  EXPECT_EQ(err, std::string(kProg) + ": file name too long: '" + too_long + "'\n");
}

TEST_F(CommandLine, DiffTakesTwoAbsolutePaths) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Skips when the working directory is long, so the resolved first path stays far below the
  // length that DiffRefusesAPathThatDoesNotFit shows refused.
  if (strlen(cwd) > 200) GTEST_SKIP() << "working directory too long for this check";
  // mkdtemp replaces the XXXXXX with a unique name in place and creates the directory.
  char dir[] = "/tmp/nuvk-diff-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // a lies in the working directory and is given relatively; b lies in the temporary directory.
  // Both are created because -D refuses files it cannot read.
  const std::string a = std::string(cwd) + "/nuvk-diff-a", b = std::string(dir) + "/b";
  for (const std::string& f : {a, b}) {
    FILE* fp = fopen(f.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
  }
  // x does not exist, yet the expected second path is b, so the ".." is folded without x being
  // looked up. The trailing c is an ordinary file name.
  Args args({"-D", "nuvk-diff-a", std::string(dir) + "/x/../b", "c"});
  StartupFlags flags;
  Filereq table[kMaxFiles];
  int count = 0;
  std::string err;
  ASSERT_EQ(first_scan(args.argc(), args.argv(), flags, err), kScanGoOn);
  EXPECT_EQ(third_scan(args.argc(), args.argv(), flags, table, count, err), kScanGoOn) << err;
  EXPECT_TRUE(flags.diff);
  // When the working directory is the root, the expected path is "/nuvk-diff-a", not
  // "//nuvk-diff-a".
  std::string base = strcmp(cwd, "/") ? cwd : "";
  EXPECT_EQ(std::string(flags.diff_path1), base + "/nuvk-diff-a");
  EXPECT_EQ(std::string(flags.diff_path2), b);
  // -D consumes the two paths; only c becomes a file record.
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(table[0].path, "c");

  // Files that cannot be read are refused, named as they were given.
  unlink(b.c_str());
  Args missing({"-D", "nuvk-diff-a", b});
  // index points at the -D switch, argv[1].
  int index = 1;
  char p1[512], p2[512];
  err.clear();
  EXPECT_FALSE(anl_diff_string(missing.argv(), missing.argc(), index, p1, p2, err));
  EXPECT_EQ(err, b + ": no such file...\n");
  // A directory is refused with the same message as a missing file.
  Args directory({"-D", dir, "nuvk-diff-a"});
  err.clear();
  EXPECT_FALSE(anl_diff_string(directory.argv(), directory.argc(), index, p1, p2, err));
  EXPECT_EQ(err, std::string(dir) + ": no such file...\n");
  unlink(a.c_str());
  rmdir(dir);
}

TEST_F(CommandLine, DiffRefusesAPathThatDoesNotFit) {
  // A slash plus 300 characters makes an absolute path that -D refuses as too long.
  std::string name = "/" + std::string(300, 'd');
  Args args({"-D", "a", name});
  int index = 1;
  char p1[512], p2[512];
  std::string err;
  EXPECT_FALSE(anl_diff_string(args.argv(), args.argc(), index, p1, p2, err));
  EXPECT_EQ(err, "Error: -D(iff) cannot resolve '" + name +
                     "': path too long or current directory unreadable.\n");
}

// anl_geometry leaves index on the value it consumed, 2 here, so the next argument to read is at
// index + 1.
TEST_F(CommandLine, GeometryLeavesIndexOnItsValue) {
  Args args({"-g", "-10-20", "f"});
  int index = 1;
  Filereq rec;
  reset_filereq(rec);
  std::string err;
  EXPECT_TRUE(anl_geometry(args.argv(), args.argc(), index, rec, err));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(rec.x, -11);
  EXPECT_EQ(rec.y, -21);
}

// On failure w and h keep what was read before the fault, while x and y are left at 0. "100x40+10"
// has no Y, so the call fails after setting 100 and 40.
TEST_F(CommandLine, ParseGeometryKeepsTheSizeReadBeforeAFault) {
  int w, h, x, y;
  EXPECT_FALSE(parse_geometry("100x40+10", w, h, x, y));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Each string breaks the [WxH][+-X+-Y] form: empty, a size without digits, trailing text, a size
  // after the position, a space or a doubled sign, a negative height, or a sign with no digits.
  for (const char* bad : {"", "x", "10x20junk", "+1+2x", "+ 1+2", "+-1+2", "10x-40", "+1+"}) {
    EXPECT_FALSE(parse_geometry(bad, w, h, x, y)) << bad;
  }
}

TEST_F(CommandLine, SearchFieldIsAlwaysTerminated) {
  char search[64];
  // Pre-filling with 'z' makes an unterminated result show up in strlen.
  memset(search, 'z', sizeof search);
  std::string text(200, 'q');
  copy_search_string(text.c_str(), search);
  EXPECT_EQ(search[63], '\0');
  EXPECT_EQ(strlen(search), 63u);
  // An escape at the cut still counts as one character.
  copy_search_string((std::string(62, 'a') + "\\t\\t").c_str(), search);
  EXPECT_EQ(std::string(search), std::string(62, 'a') + "\t");
  copy_search_string("\\", search);
  EXPECT_STREQ(search, "\\");
}

TEST_F(CommandLine, UsageTextByteForByte) {
  const char expected[] =
      "Usage: nuvk [options] [file1 ... fileN]\n"
      "\n"
      "General options:\n"
      "  [-b/-de(bug)]\t\tuse an alternate port number\n"
      "  [-g [WxH][+-X+-Y]]\twindow size and position\n"
      "  [-i/I]\t\tdisplay info on previously edited files\n"
      "  [-D f1 f2]\t\tpop the diff window for f1 and f2\n"
      "  [-o(ptions)]\t\tdisplay global options values\n"
      "  [-s str]\t\tgo to the first occurrence of 'str'\n"
      "  [-u(pdate) prj[/file] [v]]\tupdate the files of the project, or the one named, to version v or last\n"
      "  [-v(iew)]\t\tdisplay variables values\n"
      "  [-w[ait]]\t\treturns when the window is closed\n"
      "\n"
      "Client mode options:\n"
      "  [-f(undmd) file(s)]\tforce fundamental mode\n"
      "  [-q(uit)]\t\tterminate the nuvk server\n"
      "\n"
      "Server mode options:\n"
      "  [-a(lt-display)]\tuse an alternate set of colours\n"
      "  [-d(aemon)\t\tforce the server mode\n"
      "  [-n(o-fork)]\t\treturns when the server terminate\n"
      "  [-no-nu(vkrc)]\tuse the built-in _nuvkrc\n"
      "  [-p/-no-splash]\tdo not show the splash screen\n"
      "  [-l/-no-launch-icon]\tdo not show the nuvk icon\n"
      "  [-r/-no-r(eopen)]\tdo not open the previous windows\n"
      "  [-f(ontsize) size]\tdefault size of the fonts\n";
  EXPECT_EQ(std::string(usage_text), std::string(expected));
  EXPECT_EQ(strlen(usage_text), sizeof expected - 1);

  // An unknown switch makes first_scan return 1 with exactly the usage text and no prefix.
  Args args({"-x"});
  StartupFlags flags;
  std::string err;
  EXPECT_EQ(first_scan(args.argc(), args.argv(), flags, err), 1);
  EXPECT_EQ(err, std::string(expected));
}

TEST_F(CommandLine, Port) {
  // 1000 * 13251 = 13251000, which leaves 34 modulo 43, giving port 50034; the debug variant is
  // 1000 higher.
  EXPECT_EQ(nuvk_port(1000u, false), (1000u * 13251u) % 43u + 50000u);
  EXPECT_EQ(nuvk_port(1000u, false), 50034u);
  EXPECT_EQ(nuvk_port(1000u, true), 51034u);
  EXPECT_EQ(nuvk_port(0u, false), 50000u);
  // Unsigned 32-bit arithmetic: the product wraps before the modulo.
  EXPECT_EQ(nuvk_port(4000000000u, false), (4000000000u * 13251u) % 43u + 50000u);
  // The one-argument form uses the effective user id.
  EXPECT_EQ(nuvk_port(false), nuvk_port(static_cast<unsigned>(geteuid()), false));
  EXPECT_EQ(nuvk_port(true), nuvk_port(false) + 1000u);
}

}  // namespace
