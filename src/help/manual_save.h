#pragma once
#include <cstddef>
#include <string>

// Writes the page whole to path: into a temporary beside it, renamed over it once every byte
// is on disk. False, with why (a sentence for the status line), when it could not be.
bool save_manual_page(const char* path, const char* page, size_t len, std::string& why);

// Writes each picture of the manual as dir/NAME, only where no file or link of that name is
// there already: what is found is left alone, and a file that cannot be made gets a warning
// on standard error. Returns the number written.
int save_images(const char* dir);
