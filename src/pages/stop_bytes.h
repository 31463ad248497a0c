// The bytes the scan of a text stops at: a form feed ends a page, a NUL or
// a SUB ends the text. Where the processor compares 32 bytes at once
// (AVX2), one pass over a block finds all three; elsewhere the scan looks
// for each kind on its own, which is what memchr does fastest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quireset {

// Whether next_stop_byte may be used: the processor has the instructions,
// and one_pass_scan is set (a test clears it to check the other way).
bool stop_bytes_in_one_pass();
extern bool one_pass_scan;

// The first form feed, NUL or SUB in [at, stop), or stop when there is
// none. Only where stop_bytes_in_one_pass().
const uint8_t* next_stop_byte(const uint8_t* at, const uint8_t* stop);

// Where the text ends in the n bytes of a block: at its first NUL or SUB,
// else at n.
size_t text_end_in(const uint8_t* block, size_t n);

}  // namespace quireset
