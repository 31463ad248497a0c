// Code page 437 characters as a terminal can show them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quireset {

// The Unicode code point of a code page 437 byte; bytes 0 and FFh (no glyph
// and the no-break blank) are a plain blank.
uint16_t cp437_to_unicode(uint8_t c);

// The UTF-8 bytes of the character, without a terminator: returns 1 to 3.
size_t cp437_to_utf8(uint8_t c, char out[3]);

// A plain ASCII stand-in for the character, for terminals without UTF-8:
// frame corners become '+', lines '-', '=' and '|', shades '#', accented
// letters their bare letter.
char cp437_to_ascii(uint8_t c);

}  // namespace quireset
