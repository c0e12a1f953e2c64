/*
 * Shows the toolkit's native chooser for one existing file and copies the chosen path into a
 * static buffer, so each call overwrites the previous result.
 */
#include <FL/Fl_Native_File_Chooser.H>

#include <cstdio>
#include <cstring>

#include "prompt/query.h"

// Kept for the program's life: the platform chooser is slow to build.
static Fl_Native_File_Chooser* chooser = nullptr;
static char chosen[1024];

const char* native_fsel(const char* title, const char* filter, int, const char*) {
  // Built on first use and then reused; a null filter leaves the filter of an earlier call in
  // place.
  if (!chooser) chooser = new Fl_Native_File_Chooser();
  chooser->type(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser->title(title);
  if (filter) chooser->filter(filter);
  chooser->preset_file("");
  // The chooser's show() gives -1 on an error, 1 on a cancel and 0 for a choice.
  switch (chooser->show()) {
    case -1:
      fprintf(stderr, "ERROR: %s\n", chooser->errmsg());
      return nullptr;
    case 1:
      return nullptr;
    default:
      break;
  }
  const char* name = chooser->filename();
  // A path that cannot fit the 1024 bytes with its terminator is refused rather than cut.
  if (!name || !*name || strlen(name) >= sizeof chosen) return nullptr;
  memcpy(chosen, name, strlen(name) + 1);
  return chosen;
}
