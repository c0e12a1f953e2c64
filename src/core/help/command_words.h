#pragma once
#include "core/modes/command_types.h"

// The first row of a command table (closed by a row without name) whose name and help text
// together hold every word of the query, words being split at blanks, hyphens and underscores
// and compared without case: "save-file" finds save-same-file. A row whose name alone holds
// them all comes first. Null when none, or when the query has no word.
const KeyCommand* command_by_words(const KeyCommand* rows, const char* query);
