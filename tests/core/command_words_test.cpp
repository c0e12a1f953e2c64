#include <gtest/gtest.h>

#include "core/help/command_words.h"

namespace {

const KeyCommand kRows[] = {
    {"save-same-file", nullptr, "Writes the buffer to its <i>file</i>."},
    {"write-file", nullptr, "Asks for a name and saves the buffer <b>under</b> it."},
    {"goto-line", nullptr, "Moves the cursor to a line number."},
    {"undo", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

TEST(CommandWords, AnyWordOfTheNameOrHelpFindsTheCommand) {
  struct Case { const char* query; const char* found; };
  const Case cases[] = {
      {"save-file", "save-same-file"},       // the words, not the name as written
      {"FILE save", "save-same-file"},       // in any order, any case
      {"line number", "goto-line"},          // a name word and a help word
      {"name under", "write-file"},          // help words across a tag
      {"cursor number", "goto-line"},
      {"undo", "undo"},
      {"save-buffer", "save-same-file"},     // the name holds save, the help buffer
      {"delete line", nullptr},
      {" - ", nullptr},                      // no word
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const KeyCommand* r = command_by_words(kRows, c.query);
    EXPECT_STREQ(r ? r->name : nullptr, c.found) << c.query;
  }
}

}  // namespace
