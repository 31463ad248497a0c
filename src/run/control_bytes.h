// The bytes of a text that the run looks for or writes of its own.
#pragma once

#include <cstdint>

namespace quireset {

inline constexpr uint8_t nul = 0;  // ends the text
inline constexpr uint8_t line_feed = 10;
inline constexpr uint8_t form_feed = 12;
inline constexpr uint8_t carriage_return = 13;
inline constexpr uint8_t end_of_text = 26;  // ends the text; written at the end of each output
inline constexpr uint8_t blank = 32;

}  // namespace quireset
