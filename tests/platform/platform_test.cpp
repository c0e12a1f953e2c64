/*
 * Checks three platform helpers: reading the first layout from a NUL-separated rules-names value,
 * finding the running executable's own path, and raising the stack soft limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/keyboard_layout.h"
#include "platform/self_path.h"
#include "platform/stack_limit.h"

// Keeps embedded NULs, because sizeof counts every byte plus the closing NUL, which is dropped, so
// "us\0\0" still ends in two NULs.
#define RAW(lit) std::string(lit, sizeof(lit) - 1)

TEST(KeyboardLayout, FirstLayoutOfTheRulesNames) {
  struct Case {
    std::string value;
    const char* layout;
  } cases[] = {
      {RAW("evdev\0pc105\0us\0\0"), "us"},
      {RAW("evdev\0pc105\0fr,us\0oss,\0grp:alt_shift_toggle"), "fr"},
      {RAW("base\0pc104\0\0\0"), ""},
      {RAW("evdev\0pc105"), ""},  // truncated: no layout field
  };
  for (const Case& c : cases) {
    // Starts as junk so the cases that expect an empty layout prove the output is actually
    // written.
    char out[128] = "junk";
    layout_from_rules_names(c.value.data(), c.value.size(), out, sizeof out);
    EXPECT_STREQ(out, c.layout);
  }
  char small[3];
  // Three bytes hold two characters and a NUL, so the layout comes back cut short.
  layout_from_rules_names("r\0m\0german", 11, small, sizeof small);
  EXPECT_STREQ(small, "ge");
}

TEST(SelfPath, IsThisExecutable) {
  char path[256];
  ASSERT_TRUE(executable_path(path, sizeof path));
  EXPECT_EQ(access(path, X_OK), 0);
  EXPECT_NE(std::string(path).find("nuvk_unit_tests"), std::string::npos);
  char tiny[4];
  EXPECT_FALSE(executable_path(tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
}

TEST(StackLimit, RaisedAtMostTo64MB) {
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &before), 0);
  int64_t limit = raise_stack_limit();
  EXPECT_GT(limit, 0);
  EXPECT_LE(limit, int64_t(64) << 20);
  struct rlimit after;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &after), 0);
  const rlim_t cap = 64ull << 20;
  // A soft limit under 64 MB should rise to 64 MB, or to the hard limit if that is lower.
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < cap)
    EXPECT_EQ(after.rlim_cur, before.rlim_max == RLIM_INFINITY ? cap : std::min(cap, before.rlim_max));
  else
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);  // never lowered, never set to unlimited
  setrlimit(RLIMIT_STACK, &before);
}
