// The host layer's own promises: buffered writes that complete or fail,
// device input kept for a second reading, console order.
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>

#include "host/memory_host.h"

namespace quireset {
namespace {

const uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(host, writes_are_held_until_the_buffer_fills_or_the_file_closes) {
  memory_host h;
  const file_handle f = h.open_write("OUT");
  ASSERT_NE(f, 0);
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
  ASSERT_TRUE(h.write(f, bytes(chunk), chunk.size()));
  h.fail_at = h.op_count + 1;  // the flush that the next write triggers
  EXPECT_FALSE(h.write(f, bytes("y"), 1));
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
  ASSERT_TRUE(h.seek(second, 6));
  ASSERT_EQ(h.read(second, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "text");
}

TEST(host, reads_fill_the_buffer_across_short_reads) {
  memory_host h;
  h.put("IN", std::string(100, 'q'));
  const file_handle f = h.open_read("IN");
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
  h.flush_console();
  EXPECT_EQ(h.console_text, "one two three");
}

TEST(host, terminate_closes_what_is_open_and_keeps_its_bytes) {
  memory_host h;
  const file_handle f = h.open_write("OUT");
  ASSERT_TRUE(h.write(f, bytes("kept"), 4));
  EXPECT_THROW(h.terminate(1), run_ended);
  EXPECT_EQ(h.exit_status, 1);
  EXPECT_EQ(h.get("OUT"), "kept");
}

}  // namespace
}  // namespace quireset
