// Real faults on the real host: the built binary run in temporary folders
// against a full device, missing folders, a folder as input, links back to
// the input, huge and many command-line words, and a pipe; and, in-process
// over the real file system, an input that shrinks between the two passes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/linux_host.h"
#include "host/memory_host.h"
#include "program_folder.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "run_fixture.h"

namespace quireset {
namespace {

namespace fs = std::filesystem;

const std::string page_count_3 = "\n ... number of pages to process = 3\n";
const std::string typical = "P1\fP2\fP3";
const std::string notes_odd_non_collating =
    std::string(msg::note_keep_blank) + msg::note_add_blank + msg::note_remove_headers;

using finished = testing::program_result;

class real_faults : public testing::program_folder {};

// A full device as the output, by its own path or by a link to it.
struct full_device_case {
  const char* label;
  const char* output;
  const char* link;  // a name made a link to /dev/full, or null
};

void PrintTo(const full_device_case& c, std::ostream* os) {
  *os << c.label;
}

class full_device : public real_faults, public ::testing::WithParamInterface<full_device_case> {};

TEST_P(full_device, as_the_single_output_is_a_write_failure) {
  const full_device_case& c = GetParam();
  put("in.txt", typical);
  if (c.link != nullptr) fs::create_symlink("/dev/full", path(c.link));
  const finished r = run({"in.txt", c.output});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_3 + msg::write_failed);
}

INSTANTIATE_TEST_SUITE_P(cases, full_device,
                         ::testing::Values(full_device_case{"by_its_path", "/dev/full", nullptr},
                                           full_device_case{"by_a_link", "full", "full"}),
                         [](const ::testing::TestParamInfo<full_device_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(real_faults, full_device_as_the_first_of_two_sided_files) {
  // The .A file fails with its first page, in the second slot: the .B file
  // holds the page of the first slot and nothing after it.
  put("in.txt", typical);
  fs::create_symlink("/dev/full", path("OUT.A"));
  const finished r = run({"in.txt", "OUT", "/B"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_3 + notes_odd_non_collating + msg::write_failed);
  EXPECT_EQ(get("OUT.B"), "P3\f\r\n");
}

TEST_F(real_faults, folder_as_the_input_opens_but_cannot_be_read) {
  fs::create_directory(path("folder"));
  const finished r = run({"folder", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(msg::input_unreadable) + "folder\n");
  EXPECT_FALSE(exists("out.txt"));
}

struct missing_folder_case {
  const char* label;
  std::vector<std::string> words;
  std::string out;
};

void PrintTo(const missing_folder_case& c, std::ostream* os) {
  *os << c.label;
}

class output_in_missing_folder : public real_faults,
                                 public ::testing::WithParamInterface<missing_folder_case> {};

TEST_P(output_in_missing_folder, is_not_created) {
  put("in.txt", typical);
  const finished r = run(GetParam().words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_FALSE(exists("none"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_in_missing_folder,
    ::testing::Values(
        missing_folder_case{"single",
                            {"in.txt", "none/out.txt"},
                            page_count_3 + msg::output_not_created + "none/out.txt\n"},
        missing_folder_case{"two_sided",
                            {"in.txt", "none/out", "/B"},
                            page_count_3 + msg::output_a_not_created + "none/out.A\n"},
        missing_folder_case{"nested",
                            {"in.txt", "none/such/out.txt"},
                            page_count_3 + msg::output_not_created + "none/such/out.txt\n"},
        missing_folder_case{
            "absolute",
            {"in.txt", "/none-such-folder-of-quireset/out.txt"},
            page_count_3 + msg::output_not_created + "/none-such-folder-of-quireset/out.txt\n"}),
    [](const ::testing::TestParamInfo<missing_folder_case>& info) {
      return std::string(info.param.label);
    });

// The output is the input itself, by its name or by a link: refused before
// a byte is written, the text left as it was.
struct same_file_case {
  const char* label;
  const char* input;  // "in.txt" or, for two-sided, "in.A"
  void (*make)(const fs::path& dir);
  std::vector<std::string> words;
  std::string named;        // the name line
  const char* untouched_b;  // a .B file that must not appear, or null
};

void PrintTo(const same_file_case& c, std::ostream* os) {
  *os << c.label;
}

class output_is_input : public real_faults, public ::testing::WithParamInterface<same_file_case> {};

TEST_P(output_is_input, is_refused) {
  const same_file_case& c = GetParam();
  put(c.input, typical);
  if (c.make != nullptr) c.make(dir_);
  const finished r = run(c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_3 + msg::output_is_input + c.named + "\n");
  EXPECT_EQ(get(c.input), typical);
  if (c.untouched_b != nullptr) {
    EXPECT_FALSE(exists(c.untouched_b));
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_is_input,
    ::testing::Values(
        same_file_case{"same_name", "in.txt", nullptr, {"in.txt", "in.txt"}, "in.txt", nullptr},
        same_file_case{
            "other_path", "in.txt", nullptr, {"in.txt", "./in.txt"}, "./in.txt", nullptr},
        same_file_case{
            "hard_link",
            "in.txt",
            [](const fs::path& d) { fs::create_hard_link(d / "in.txt", d / "hard.txt"); },
            {"in.txt", "hard.txt"},
            "hard.txt",
            nullptr},
        same_file_case{"symbolic_link",
                       "in.txt",
                       [](const fs::path& d) { fs::create_symlink("in.txt", d / "soft.txt"); },
                       {"in.txt", "soft.txt"},
                       "soft.txt",
                       nullptr},
        same_file_case{"two_sided_a", "in.A", nullptr, {"in.A", "in", "/B"}, "in.A", "in.B"},
        same_file_case{"two_sided_a_by_link",
                       "in.txt",
                       [](const fs::path& d) { fs::create_symlink("in.txt", d / "o.A"); },
                       {"in.txt", "o", "/B"},
                       "o.A",
                       "o.B"},
        same_file_case{"two_sided_b_by_link",
                       "in.txt",
                       [](const fs::path& d) { fs::create_hard_link(d / "in.txt", d / "o.B"); },
                       {"in.txt", "o", "/B"},
                       "o.B",
                       nullptr}),
    [](const ::testing::TestParamInfo<same_file_case>& info) {
      return std::string(info.param.label);
    });

TEST_F(real_faults, words_of_a_hundred_thousand_characters) {
  put("in.txt", typical);
  const std::string huge(100000, 'n');
  struct {
    std::vector<std::string> words;
    std::string out;
  } const cases[] = {
      {{huge}, msg::filespec_too_long},
      {{huge, "out.txt"}, msg::filespec_too_long},
      {{"in.txt", huge}, msg::filespec_too_long},
      {{"in.txt", "out.txt", "/L=" + std::string(100000, '9')}, msg::page_length_invalid},
  };
  for (const auto& c : cases) {
    const finished r = run(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(exists("out.txt"));
  }
  // An option word is known by its letter, however long it is.
  const finished r = run({"in.txt", "out.txt", "/C" + huge});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(get("out.txt"), typical + "\x1a");
}

TEST_F(real_faults, forty_words_take_only_the_first_thirty_one) {
  put("in.txt", typical);
  // Words 3 to 31 are "/C"; "/B" only from word 32 on, so it is not seen.
  std::vector<std::string> words{"in.txt", "out.txt"};
  while (words.size() < 31)
    words.push_back("/C");
  while (words.size() < 40)
    words.push_back("/B");
  finished r = run(words);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, page_count_3);
  EXPECT_EQ(get("out.txt"), typical + "\x1a");
  EXPECT_FALSE(exists("out.A"));

  // The 31st word is still taken.
  words[30] = "/B";
  r = run(words);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(get("out.A"), "\f\r\nP2 \x1a");  // collating: the leading blank sheet first
  EXPECT_EQ(get("out.B"), "P1\fP3\x1a");
}

TEST_F(real_faults, console_input_from_a_pipe) {
  const finished r = run({"CON:", "OUT", "/B"}, typical);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, page_count_3 + notes_odd_non_collating);
  // Nothing of the spool is left in the folder.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"OUT.A", "P2 \x1a"},
                                                         {"OUT.B", "P3\f\r\nP1 \x1a"}}));
}

// An input that shrinks between the scan and the second pass. The scan's
// close of the input is the moment: the text is cut there, on the in-memory
// host and on the real file system.
template <typename base>
class shrinking_host : public base {
 public:
  std::function<void()> cut;

 protected:
  bool sys_close(int fd) override {
    const bool ok = base::sys_close(fd);
    if (cut) {
      cut();
      cut = nullptr;
    }
    return ok;
  }
};

class real_host_in_process : public shrinking_host<linux_host> {
 public:
  std::string console_text;

 protected:
  int64_t sys_console_write(const char* bytes, size_t n) override {
    console_text.append(bytes, n);
    return static_cast<int64_t>(n);
  }
  [[noreturn]] void sys_exit(int status) override { throw run_ended{status}; }
};

struct shrink_case {
  const char* label;
  std::vector<std::string> words;  // the input is "in.txt", the output "out"
  std::string cut_to;              // what is left of the text for the second pass
  std::string message;
};

void PrintTo(const shrink_case& c, std::ostream* os) {
  *os << c.label;
}

// "P1\fP2\fP3": collating reads page 1 first, so a text cut to two bytes
// fails at once; without collating page 3 is read first.
const std::vector<shrink_case> shrink_cases = {
    {"single_collating", {"in.txt", "out", "/C"}, "P1", msg::read_failed_single},
    {"single_non_collating", {"in.txt", "out"}, "P1\fP2\fP", msg::read_failed_single},
    {"two_sided", {"in.txt", "out", "/B"}, "", msg::read_failed_two_sided},
};

class input_shrinks : public real_faults, public ::testing::WithParamInterface<shrink_case> {};

TEST_P(input_shrinks, on_the_in_memory_host) {
  const shrink_case& c = GetParam();
  shrinking_host<memory_host> h;
  h.put("in.txt", typical);
  h.cut = [&] { h.put("in.txt", c.cut_to); };
  EXPECT_EQ(testing::run_words(h, c.words), 1);
  EXPECT_TRUE(h.console_text.size() >= c.message.size() &&
              h.console_text.compare(h.console_text.size() - c.message.size(), c.message.size(),
                                     c.message) == 0)
      << h.console_text;
}

TEST_P(input_shrinks, on_the_real_file_system) {
  const shrink_case& c = GetParam();
  put("in.txt", typical);
  // On the heap: the real host holds every output buffer, megabytes of them.
  auto h = std::make_unique<real_host_in_process>();
  const std::string input = path("in.txt");
  h->cut = [&] { ASSERT_EQ(::truncate(input.c_str(), static_cast<off_t>(c.cut_to.size())), 0); };
  std::vector<std::string> words = c.words;
  words[0] = input;
  words[1] = path(words[1]);
  EXPECT_EQ(testing::run_words(*h, words), 1);
  EXPECT_TRUE(h->console_text.size() >= c.message.size() &&
              h->console_text.compare(h->console_text.size() - c.message.size(), c.message.size(),
                                      c.message) == 0)
      << h->console_text;
}

INSTANTIATE_TEST_SUITE_P(cases, input_shrinks, ::testing::ValuesIn(shrink_cases),
                         [](const ::testing::TestParamInfo<shrink_case>& info) {
                           return std::string(info.param.label);
                         });

// Room set aside for a new output, and the text cut right after it: the run
// fails on its first page, and the file keeps no block past its end.
class room_host : public real_host_in_process {
 public:
  std::function<void()> after_reserve;
  bool reserved = false;

 protected:
  bool sys_reserve(int fd, uint64_t offset, uint64_t size) override {
    reserved = real_host_in_process::sys_reserve(fd, offset, size) || reserved;
    if (after_reserve) after_reserve();
    return reserved;
  }
};

// The bytes a file takes on the disk, past its length rounded to blocks.
long long room_past_end(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  const long long used = static_cast<long long>(st.st_blocks) * 512;
  const long long blocks = (static_cast<long long>(st.st_size) + 4095) / 4096 * 4096;
  return used > blocks ? used - blocks : 0;
}

TEST_F(real_faults, room_set_aside_for_a_new_output_is_let_go_when_the_run_fails) {
  const std::string page(1 << 20, 'x');
  const std::string text = page + "\f" + page + "\f" + page;
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "text cut under the run" : "text left alone");
    put("in.txt", text);
    const std::string input = path("in.txt");
    const std::string output = path(cut ? "cut.out" : "whole.out");
    auto h = std::make_unique<room_host>();
    if (cut) {
      h->after_reserve = [&] { ASSERT_EQ(::truncate(input.c_str(), 100), 0); };
    }
    const int status = testing::run_words(*h, {input, output});
    if (!h->reserved) GTEST_SKIP() << "the file system sets no room aside";
    EXPECT_EQ(status, cut ? 1 : 0) << h->console_text;
    if (cut) {
      const std::string message = msg::read_failed_single;
      EXPECT_TRUE(h->console_text.size() >= message.size() &&
                  h->console_text.compare(h->console_text.size() - message.size(), message.size(),
                                          message) == 0)
          << h->console_text;
    }
    EXPECT_EQ(room_past_end(output), 0);
  }
}

// Held at the notes of a two-sided text, its outputs open with their room
// set aside: a signal that ends the run lets the room go.
class held_text_runs : public testing::held_runs, public ::testing::WithParamInterface<int> {};

TEST_P(held_text_runs, ended_by_a_signal_keep_no_room_past_their_end) {
  const std::string page(1 << 20, 'x');
  put("in.txt", page + "\f" + page + "\f" + page);
  start_held({"in.txt", "out", "/B"}, page_count_3.size());
  ASSERT_TRUE(held()) << "the notes never blocked";
  end_with(GetParam());
  const finished r = finish();
  EXPECT_EQ(r.status, 128 + GetParam());
  for (const char* name : {"out.A", "out.B"}) {
    EXPECT_TRUE(fs::exists(path(name))) << name;
    EXPECT_EQ(room_past_end(path(name)), 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(signals, held_text_runs, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace quireset
