// The real host: POSIX calls on Linux, bytes untranslated.
#pragma once

#include <sys/stat.h>

#include "host/host.h"

namespace quireset {

class linux_host : public host {
 public:
  linux_host() : host(buffer_space_) {}

  // Opens /dev/null on each of standard input, output and error that the
  // process was started without, so that no file of the run takes its
  // number. A closed standard input then reads as empty; a closed standard
  // output stays a failed one: nothing written to it is delivered. Called
  // first thing, before anything is opened.
  void claim_standard_descriptors();
  bool standard_output_closed() const { return stdout_closed_; }

 protected:
  int sys_open_read(const char* name) override;
  int sys_open_write(const char* name) override;
  int sys_open_device(device_kind kind, bool for_writing) override;
  int sys_open_spool() override;
  const char* sys_spool_folder() override;
  bool sys_is_stream(int fd) override;
  int64_t sys_read(int fd, uint8_t* buffer, size_t n) override;
  int64_t sys_write(int fd, const uint8_t* bytes, size_t n) override;
  bool sys_seek(int fd, uint64_t offset) override;
  int64_t sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) override;
  bool sys_reserve(int fd, uint64_t offset, uint64_t size) override;
  void sys_release(int fd) override;
  bool sys_close(int fd) override;
  bool sys_identity(int fd, file_identity& id) override;
  bool sys_standard_identity(standard_stream which, file_identity& id) override;
  bool sys_name_identity(const char* name, file_identity& id) override;
  bool sys_name_is_terminal(const char* name) override;
  replacing_open sys_open_replacing(const char* name, int& temp_fd, int& target_fd, char* temp_name,
                                    size_t size) override;
  bool sys_sync(int fd) override;
  put_result sys_put_in_place(const char* temp_name, const char* name, bool name_was_free,
                              bool& exchanged) override;
  bool sys_take_back(const char* temp_name, const char* name, bool exchanged) override;
  void sys_drop_temporary(const char* temp_name, bool remove) override;
  bool sys_version(int fd, file_version& v) override;
  sys_lock_result sys_lock(int fd) override;
  cut_result sys_cut(int fd) override;
  bool sys_remove(const char* name) override;
  int64_t sys_console_write(const char* bytes, size_t n) override;
  bool sys_console_wait() override;
  void sys_error_write(const char* bytes, size_t n) override;
  int64_t sys_console_read(uint8_t* buffer, size_t n) override;
  [[noreturn]] void sys_exit(int status) override;
  bool sys_is_terminal(stream which) override;
  int sys_notice_columns() override;
  uint64_t sys_clock_ms() override;
  bool sys_full_path(const char* name, char* out, size_t size) override;
  void sys_status_line(bool up) override;
  const char* sys_reason() override;

 private:
  // open(2) with these flags; a FIFO's open that waits for its other end
  // more than a second is told of on standard error (waiting_for is "write
  // to" or "read from"), once, and goes on waiting.
  int open_telling_waits(const char* name, int flags, const char* waiting_for);
  // What fstat(2) said of an open descriptor, so that the questions asked
  // about it one after the other cost one call. Its kind and identity hold
  // while it is open (dropped at its close); its size and times only until
  // the run writes, cuts, copies, creates or removes anything (two names
  // may be one file), and are then asked again.
  struct known_stat {
    int fd = -1;
    bool fresh = false;  // size and times still hold
    struct stat st;
  };
  static constexpr int known_stat_count = 8;
  known_stat known_[known_stat_count];
  // fstat of fd, asked again unless known; with times_too, unless its size
  // and times are still fresh. False when fstat fails.
  bool stat_of(int fd, bool times_too, struct stat& st);
  void forget_stat(int fd);
  void files_may_have_changed();
  // Inside the host itself, which main keeps in static storage: pages of it
  // that no output reaches are never touched and cost no memory.
  // On a page of its own: the copies into and out of it run aligned.
  alignas(4096) uint8_t buffer_space_[buffer_space_size];
  bool stdout_closed_ = false;
};

// Where each device class lives on this host.
const char* device_path(device_kind kind);

}  // namespace quireset
