#pragma once
#include <cstdint>
#include <string_view>

// The code point of an HTML 4 character entity by its name (without '&' and ';'), 0 when the
// name is not one.
uint32_t html_entity(std::string_view name);
