// The host layer's own promises: buffered writes that complete or fail,
// device input kept for a second reading, console order.
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>

#include "host/memory_host.h"
#include "host/standard_error.h"
#include "run_fixture.h"

namespace quireset {
namespace {

// The pointer borrows the string's storage. For a literal, as in bytes("ab"), the temporary string
// lives only to the end of the full expression, so pass the result straight into a call and never
// keep it.
const uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(host, writes_are_held_until_the_buffer_fills_or_the_file_closes) {
  memory_host h;
  const file_handle f = h.open_write("OUT");
  ASSERT_NE(f, 0);
  // 2000 bytes in two-byte pieces stay under the buffer size, so no file write is counted until
  // close sends them all in one.
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(h.write(f, bytes("\r\n"), 2));
  EXPECT_EQ(h.file_writes(), 0);
  ASSERT_TRUE(h.close(f));
  EXPECT_EQ(h.file_writes(), 1);
  EXPECT_EQ(h.get("OUT").size(), 2000u);
}

TEST(host, a_write_larger_than_the_buffer_arrives_whole_and_in_order) {
  memory_host h;
  std::string big;
  // 17 bytes past three buffers leaves a part-filled one for close to send, and the "<" written
  // first keeps big from starting on a buffer boundary.
  for (size_t i = 0; big.size() < 3 * host::write_buffer_size + 17; ++i)
    big += char('a' + i % 26);
  const file_handle f = h.open_write("OUT");
  ASSERT_TRUE(h.write(f, bytes("<"), 1));
  ASSERT_TRUE(h.write(f, bytes(big), big.size()));
  ASSERT_TRUE(h.close(f));
  EXPECT_EQ(h.get("OUT"), "<" + big);
}

TEST(host, a_failed_flush_fails_the_write_and_everything_after_it) {
  memory_host h;
  const file_handle f = h.open_write("OUT");
  const std::string chunk(host::write_buffer_size, 'x');
  // A chunk of exactly the buffer size is held, not flushed, so this write succeeds; the one-byte
  // write after it finds no room and must flush first.
  ASSERT_TRUE(h.write(f, bytes(chunk), chunk.size()));
  h.fail_at = h.op_count + 1;  // the flush that the next write triggers
  EXPECT_FALSE(h.write(f, bytes("y"), 1));
  // The failure stays with the handle: later writes and the close report it too, so a caller that
  // checks only close still learns that bytes were lost.
  EXPECT_FALSE(h.write(f, bytes("z"), 1));
  EXPECT_FALSE(h.close(f));
  EXPECT_EQ(h.get("OUT"), "");
}

TEST(host, opening_for_writing_never_shortens) {
  memory_host h;
  h.put("OUT", "0123456789");
  const file_handle f = h.open_write("OUT");
  ASSERT_TRUE(h.write(f, bytes("ab"), 2));
  ASSERT_TRUE(h.close(f));
  // Two bytes replace "01" and the other eight stay, so open_write alone does not empty an
  // existing file.
  EXPECT_EQ(h.get("OUT"), "ab23456789");
}

TEST(host, device_input_is_replayed_by_the_second_open) {
  memory_host h;
  h.stdin_bytes = "typed text";
  uint8_t buffer[64] = {};
  const file_handle first = h.open_device(device_kind::console, false);
  ASSERT_EQ(h.read(first, buffer, sizeof buffer), 10);
  ASSERT_TRUE(h.close(first));
  const file_handle second = h.open_device(device_kind::console, false);
  // The first handle has already taken all ten bytes. Offset 6 skips "typed " in what the host
  // kept of them, leaving the four of "text".
  ASSERT_TRUE(h.seek(second, 6));
  ASSERT_EQ(h.read(second, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "text");
}

TEST(host, reads_fill_the_buffer_across_short_reads) {
  memory_host h;
  h.put("IN", std::string(100, 'q'));
  const file_handle f = h.open_read("IN");
  // The next counted operation comes up short, so a full 100 means that read went on asking until
  // the buffer was filled.
  h.short_at = h.op_count + 1;
  uint8_t buffer[100];
  EXPECT_EQ(h.read(f, buffer, sizeof buffer), 100);
}

TEST(host, console_text_and_console_device_bytes_keep_their_order) {
  memory_host h;
  const file_handle con = h.open_device(device_kind::console, true);
  h.console("one ");
  ASSERT_TRUE(h.write(con, bytes("two "), 4));
  h.console("three");
  // Console text may still be held, so flush before looking at console_text.
  h.flush_console();
  EXPECT_EQ(h.console_text, "one two three");
}

TEST(host, terminate_closes_what_is_open_and_keeps_its_bytes) {
  memory_host h;
  const file_handle f = h.open_write("OUT");
  ASSERT_TRUE(h.write(f, bytes("kept"), 4));
  // In the memory host terminate throws instead of ending the process, which lets the checks below
  // run. The test never closes f, so "kept" can reach OUT only through terminate.
  EXPECT_THROW(h.terminate(1), run_ended);
  EXPECT_EQ(h.exit_status, 1);
  EXPECT_EQ(h.get("OUT"), "kept");
}

// What the writer of standard error makes of a text: the prefix, the text
// and the line end, cut to the buffer with the line end kept.
TEST(standard_error, a_line_is_the_prefix_the_text_and_its_end_cut_to_the_buffer) {
  const std::string long_word(2 * standard_error::line_size, 'w');
  struct line_case {
    const char* name;
    // Counts the terminating NUL: 16 holds the 10 of "quireset: ", 4 letters, the line end and the
    // NUL. At 11 the prefix and NUL leave no room for text, so nothing is written.
    size_t size;
    bool line_end;
    std::string text;
    std::string want;
  };
  const line_case cases[] = {
      {"a line", standard_error::line_size, true, "7 pages", "quireset: 7 pages\n"},
      {"no line end", standard_error::line_size, false, "7 pages", "quireset: 7 pages"},
      {"cut, the end kept", 16, true, "seven pages", "quireset: seve\n"},
      {"cut without an end", 16, false, "seven pages", "quireset: seven"},
      {"too small for a word", 11, true, "seven", ""},
      {"the longest line", standard_error::line_size, true, long_word,
       "quireset: " + long_word.substr(0, standard_error::line_size - 12) + "\n"},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with a byte other than NUL, so that the terminator found at out[n] was put there by
    // format.
    std::string out(c.size, '\x7f');
    const size_t n = standard_error::format(out.data(), c.size, c.line_end, "%s", c.text.c_str());
    EXPECT_EQ(out.substr(0, n), c.want);
    EXPECT_EQ(out[n], '\0');
  }
}

// Hints, the status line and console text that standard output cannot
// take all pass through the writer: once standard error may not be
// written, none of them reaches it, and the run is the same otherwise.
TEST(standard_error, nothing_reaches_it_while_it_may_not_be_written) {
  std::string outputs[2];
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable);
    // The setting is static and outlives each host, so it is turned back on below, before the
    // checks, for whatever test runs next.
    standard_error::set_writable(writable);
    memory_host h;
    h.put("IN", "page\n");
    const testing::run_result r = testing::run_job(h, {"IN", "OUT", "/Z"});
    h.show_status("quireset: a status line");
    h.clear_status();
    h.refuse_standard_output();
    h.console("a console text\n");
    standard_error::set_writable(true);
    EXPECT_EQ(r.status, 0);
    // The flag is the index: 1 for the writable run, 0 for the other.
    outputs[writable] = h.get("OUT") + r.console;
    if (writable) {
      EXPECT_EQ(h.error_text,
                "quireset: /Z is not an option: passed over (options: /B /N /C /F /D /L=n /Q)\n"
                "\rquireset: a status line\x1b[K\r\x1b[Ka console text\n");
    } else {
      EXPECT_EQ(h.error_text, "");
    }
  }
  EXPECT_EQ(outputs[false], outputs[true]);
}

}  // namespace
}  // namespace quireset
