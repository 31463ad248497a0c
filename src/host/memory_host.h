// An in-memory host for tests: files are byte strings by name, the console
// is a string, and every raw operation is counted and logged so that a test
// can see what was read and written, and make any single operation fail or
// come up short.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/standard_error.h"

namespace quireset {

// What terminate throws in place of ending the process.
struct run_ended {
  int status;
};

enum class op_kind {
  open_read,
  open_write,
  open_device,
  open_spool,
  read,
  write,
  seek,
  close,
  copy,
  console_read,
  cut,
  console_write,
  version,  // the version of an open file (its size and modification time)
  lock,     // the exclusive lock of an output
  remove,
  open_replacing,  // a file to replace whole: its temporary file beside it
  sync,            // a file's bytes flushed to the disk
  put_in_place,    // a temporary file renamed (or exchanged) into its name's place
  reserve          // room set aside for an output's bytes to come
};

struct op_record {
  op_kind kind;
  std::string target;  // file name or device; for a copy, the output
  size_t size;         // bytes asked for (read/write), offset (seek), length (cut)
  bool failed;
};

// The output buffers of a memory host, on the heap: a test keeps its hosts
// on the stack.
struct memory_host_buffers {
  std::unique_ptr<uint8_t[]> space{new uint8_t[host::buffer_space_size]};
};

class memory_host : private memory_host_buffers, public host {
 public:
  // What an earlier run held for standard error is no concern of this one.
  memory_host() : host(space.get()) { standard_error::end_hold(true); }

  // Files by name. A name may share its bytes with another (a link).
  void put(const std::string& name, const std::string& bytes);
  // A stream by name (a FIFO, a pipe): its bytes can be read once, by
  // whichever descriptor reads them first, and it cannot be positioned.
  void put_stream(const std::string& name, const std::string& bytes);
  void link(const std::string& existing, const std::string& alias);
  void make_read_only(const std::string& name);
  // The name is a special file, as a FIFO or a device reached by its path:
  // it has no length to cut and is the same file as nothing else.
  void make_special(const std::string& name);
  // Standard input or output is this file, as a shell's "< name" or
  // "1<> name" makes it: standard input reads its bytes in place of
  // stdin_bytes, and console text goes into it (from its first byte) as
  // well as into console_text.
  void stdin_is(const std::string& name);
  void stdout_is(const std::string& name);
  // Standard error is this file, as "2>> name" makes it: only its identity
  // counts, what is written there stays in error_text.
  void stderr_is(const std::string& name);
  bool exists(const std::string& name) const;
  std::string get(const std::string& name) const;
  std::vector<std::string> names() const;  // every file, in name order

  std::string console_text;   // everything written to standard output
  std::string error_text;     // everything written to standard error
  std::string stdin_bytes;    // standard input: console lines, then the console device
  std::string printer_bytes;  // what was written to the printer device
  std::string aux_bytes;      // what was written to the auxiliary device
  bool devices_fail = false;  // device opens fail, as on a host without them
  // Copies between files inside the host. Off, the host refuses them as a
  // kernel without the call would, counting nothing, and the bytes go
  // through read and write. On, each copy is a counted operation: failing it
  // fails the output, and short_at makes it copy half.
  bool copy_supported = false;
  // The copy with this operation number is refused, as a file system that
  // cannot copy between the two files would, after the copies before it.
  long copy_refused_at = 0;
  // The copy that fail_at names fails on its output: the output takes
  // no more bytes, as a full disk would not. Set, it fails on its input
  // instead, and the input gives no more bytes. Set copy_fault_passes too,
  // and the fault passes with the copy: both ends work again.
  bool copy_fails_reading = false;
  bool copy_fault_passes = false;
  // Room set aside for outputs to come (a counted operation whose size is
  // the length asked for; failing it sets nothing aside). Off, the host refuses it without
  // counting, as a file system without the call would.
  bool reserves_room = true;
  // The room set aside past a file's end and not let go: 0 when none is.
  uint64_t reserved(const std::string& name) const;
  // Pages read straight into an output's buffer. Off, every page goes
  // through the run's own buffer: the plain path, to compare against.
  bool direct_reads = true;

  // Fault injection: the raw operation with this number (from 1) fails, or,
  // for a read or a write, transfers fewer bytes than asked.
  long fail_at = 0;
  long short_at = 0;
  // Writes to standard output as counted operations, so that fail_at and
  // short_at reach them too; off, standard output takes everything at once
  // and counts nothing.
  bool console_ops = false;
  // The console write with this number takes nothing and says "try again",
  // as a full non-blocking pipe does; the waits that follow are counted.
  long console_again_at = 0;
  long console_waits = 0;
  // What the system says about a failed operation (ENOSPC, EPIPE, ...).
  std::string fault_reason = "No space left on device";
  std::string spool_folder = "/tmp";
  long op_count = 0;
  std::vector<op_record> log;
  // Called with each raw operation's number before it is carried out, so a
  // test can change files between operations (an input that shrinks).
  std::function<void(long)> before_operation;

  // Replaces a file's bytes without counting an operation: a rewrite in
  // place, which gives the file a new modification time.
  void replace(const std::string& name, const std::string& bytes);
  // Another run holds the lock of this file: a lock of it is refused.
  void lock_elsewhere(const std::string& name);
  // Files replaced whole: off, every output is written in place, as a side
  // without temporary files would.
  bool replaces_whole = true;
  // A folder that takes no new file: outputs are written in place there.
  bool folder_read_only = false;

  int exit_status = -1;

  // Which standard streams are terminals.
  bool input_terminal = false;
  bool output_terminal = false;
  bool error_terminal = false;
  int error_columns = 0;
  // The clock: each reading gives this and then moves it on by clock_step.
  uint64_t clock = 0;
  uint64_t clock_step = 0;
  // The folder that relative names are in, for full paths.
  std::string folder = "/home/user";

  // Write system calls on regular files (buffer flushes), for cost checks.
  long file_writes() const;

 protected:
  int sys_open_read(const char* name) override;
  int sys_open_write(const char* name) override;
  int sys_open_device(device_kind kind, bool for_writing) override;
  int sys_open_spool() override;
  const char* sys_spool_folder() override { return spool_folder.c_str(); }
  bool sys_is_stream(int fd) override;
  int64_t sys_read(int fd, uint8_t* buffer, size_t n) override;
  int64_t sys_write(int fd, const uint8_t* bytes, size_t n) override;
  bool sys_seek(int fd, uint64_t offset) override;
  int64_t sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) override;
  bool sys_reserve(int fd, uint64_t offset, uint64_t size) override;
  void sys_release(int fd) override;
  bool sys_direct_reads() const override { return direct_reads; }
  bool sys_close(int fd) override;
  bool sys_identity(int fd, file_identity& id) override;
  bool sys_standard_identity(standard_stream which, file_identity& id) override;
  bool sys_name_identity(const char* name, file_identity& id) override;
  bool sys_version(int fd, file_version& v) override;
  sys_lock_result sys_lock(int fd) override;
  cut_result sys_cut(int fd) override;
  bool sys_remove(const char* name) override;
  replacing_open sys_open_replacing(const char* name, int& temp_fd, int& target_fd, char* temp_name,
                                    size_t size) override;
  bool sys_sync(int fd) override;
  put_result sys_put_in_place(const char* temp_name, const char* name, bool name_was_free,
                              bool& exchanged) override;
  bool sys_take_back(const char* temp_name, const char* name, bool exchanged) override;
  void sys_drop_temporary(const char* temp_name, bool remove) override;
  int64_t sys_console_write(const char* bytes, size_t n) override;
  bool sys_console_wait() override;
  void sys_error_write(const char* bytes, size_t n) override { error_text.append(bytes, n); }
  const char* sys_reason() override { return reason_.c_str(); }
  int64_t sys_console_read(uint8_t* buffer, size_t n) override;
  [[noreturn]] void sys_exit(int status) override;
  bool sys_is_terminal(stream which) override;
  int sys_notice_columns() override { return error_columns; }
  uint64_t sys_clock_ms() override;
  bool sys_full_path(const char* name, char* out, size_t size) override;

 private:
  struct file {
    std::string bytes;
    bool read_only = false;
    bool special = false;
    bool stream = false;
    uint64_t consumed = 0;  // a stream: what has been read from it
    uint64_t modified = 0;  // counts the changes to its bytes
    uint64_t reserved = 0;  // room set aside for bytes to come
    bool locked_elsewhere = false;
    int lock_holder = -1;  // the descriptor that holds its lock
  };
  struct descriptor {
    std::shared_ptr<file> target;  // null for devices other than files
    device_kind device = device_kind::none;
    std::string name;
    uint64_t position = 0;
    bool open = false;
    bool broken = false;  // a failed copy broke this end: it moves no more bytes
  };

  // Counts the operation; true when it is the one to fail.
  bool next_fails(op_kind kind, const std::string& target, size_t size);
  bool next_is_short() const { return op_count == short_at; }
  int add_descriptor(descriptor d);
  descriptor* descriptor_of(int fd);

  std::map<std::string, std::shared_ptr<file>> files_;
  long temporaries_made_ = 0;
  std::vector<descriptor> descriptors_;
  size_t stdin_position_ = 0;
  size_t take_stdin(uint8_t* buffer, size_t n);
  std::shared_ptr<file> stdin_file_;
  std::string reason_ = "No space left on device";  // the words for the failure just now
  std::shared_ptr<file> stdout_file_;
  std::shared_ptr<file> stderr_file_;
  size_t stdout_position_ = 0;
  static file_identity identity_of(const file& f);
};

}  // namespace quireset
