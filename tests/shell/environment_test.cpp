/*
 * Checks that parse_lang splits a LANG value into a two-letter language and a charset. It falls
 * back to en and ISO-8859-1 for unset, empty, C and POSIX values, and to ISO-8859-1 when no
 * charset follows a dot.
 */
#include "shell/environment.h"

#include <gtest/gtest.h>

TEST(Environment, LanguageAndCharsetFromLang) {
  struct Case {
    const char* lang;
    const char* language;
    const char* charset;
  } cases[] = {
      {nullptr, "en", "ISO-8859-1"},
      {"", "en", "ISO-8859-1"},
      {"C", "en", "ISO-8859-1"},
      {"C.UTF-8", "en", "UTF-8"},
      {"C.", "en", "ISO-8859-1"},
      {"POSIX", "en", "ISO-8859-1"},
      {"fr_FR.UTF-8", "fr", "UTF-8"},
      {"de_DE", "de", "ISO-8859-1"},
      {"pt_BR.ISO-8859-15@euro", "pt", "ISO-8859-15@euro"},
  };
  for (const Case& c : cases) {
    // "xx" makes an unwritten language fail.
    char language[3] = "xx", charset[64] = "";
    parse_lang(c.lang, language, charset, sizeof charset);
    EXPECT_STREQ(language, c.language) << (c.lang ? c.lang : "(unset)");
    EXPECT_STREQ(charset, c.charset) << (c.lang ? c.lang : "(unset)");
  }
}
