#pragma once

// File options of the whole process, filled from the start-up file.
struct FileOptions {
  char* dir_umask = nullptr;                // "dir(octal):dir(octal)...", null none
  bool use_native_fsel = false;             // the file commands use the platform's chooser
  bool multiple_edit = false;
  bool auto_update = false;
  bool aes_crypt = true;                    // ignored: kept for older start-up files
};
extern FileOptions file_options;
