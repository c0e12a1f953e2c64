#pragma once

// Query-replace's texts, one pair for the editor, cut to 255 bytes: set by query-replace and by
// the saved state's reader; read by query-replace (its search, and its prompts' defaults) and by
// the saved state's writer.
struct ReplaceTexts {
  inline static char find_pattern[256] = "";
  inline static char repl_pattern[256] = "";
};
