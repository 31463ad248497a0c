// What the scan tells the user, on standard error, about a text that does
// not go through whole: one that a byte 0 or 26 ends before the file does,
// one that looks like UTF-16, and one of more pages than the page table
// holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/run_state.h"

namespace quireset {

// What the first block of the text says about its encoding: the iconv name
// of the UTF-16 it looks like ("UTF-16" with a byte-order mark, "UTF-16LE"
// or "UTF-16BE" when its first bytes alternate with zeros), or null.
const char* utf16_encoding(const uint8_t* first, size_t n);

// How the text ended: at the byte ended_by at offset, with what followed it
// in the file counted by reading on to the end (the bytes after it in the
// block just read, [from, got) of page_buffer, among them).
struct text_end {
  bool cut;                 // bytes follow the byte that ended the text
  uint8_t ended_by;         // 0 or 26
  uint64_t offset;          // of that byte
  bool counted;             // the rest was read to its end
  uint64_t bytes_not_read;  // from that byte on, when counted
};

// Called where a byte 0 or 26 ends the text, before the input is closed.
// A byte 26 followed by nothing (or by more 26s only: the old end-of-file
// mark, padding a record) does not cut the text. Reads on from input into
// page_buffer only where the input is a file that ends (input_versioned).
void find_text_end(run_context& r, text_pages& p, file_handle input, uint8_t ended_by,
                   uint64_t offset, size_t from, size_t got, text_end& out);

// The lines for a text cut short and for one that looks like UTF-16, the
// input called by input_name (the job's).
void hint_text_end(run_context& r, const char* input_name, const text_end& end,
                   const char* encoding);

// The page limit has been hit at the page break stored last; the block just
// read is [0, got) of page_buffer, the text ending at end (end < got when a
// byte 0 or 26 ended it there), its first byte at offset base. Counts the
// pages of the rest, closes the input and fails the run with the capacity
// message, the limit and one way to split the text after it (the job's
// name and page length), those lines kept in the failure record.
[[noreturn]] void fail_over_capacity(run_context& r, const job& j, text_pages& p, output_files& f,
                                     failure_record& fr, uint64_t base, size_t end, size_t got);

}  // namespace quireset
