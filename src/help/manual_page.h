#pragma once
#include <cstddef>

// The manual: one HTML page made from the templates, the current settings, the modes and the
// command table. html_doc is replaced (and the old page freed) at each generation.
extern char* html_doc;
extern int html_len;
constexpr size_t kManualMax = 262144;
constexpr size_t kManualListingLimit = 261121;   // commands stop being listed past this size
constexpr size_t kDefinedOptionMax = 249;

void update_manual();

// Fill one template into out (room bytes, always terminated); return the length written.
size_t update_man1(char* out, size_t room, const char* tmpl);
size_t update_man2(char* out, size_t room, const char* tmpl);
size_t update_man3(char* out, size_t room, const char* tmpl);

// The value of mode key `code` in the first mode that sets it, as "VALUE (mode: NAME)" escaped
// for HTML in at most kDefinedOptionMax bytes (never cut inside an entity or a character);
// null when no mode sets it. out holds kDefinedOptionMax + 1 bytes.
char* get_defined_option(int code, char* out);

// Text of the internal code (Latin-1 letters, raw UTF-8 sequences) escaped for HTML ('&', '<',
// '>') into UTF-8 in out, cut to fit room - 1 bytes at a whole character and never inside an
// entity; returns the length written.
size_t html_escape(const char* text, char* out, size_t room);
