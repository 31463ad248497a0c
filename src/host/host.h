// The seam between quireset and the operating system.
//
// Everything the run does to files, devices and the console goes through a
// host. The public operations are the program's own: open by name, read,
// write, seek, close, console text. They are implemented here once, over a
// small set of raw system operations that each side supplies: linux_host for
// the real thing, memory_host for tests (which records every operation and
// can make any one of them fail).
//
// Output files are buffered here, a fixed buffer per open file, so that a
// double-spaced page does not cost a system call per line. A flush is a raw
// write, and a failed flush is a write failure of whatever call triggered it.
// Console text and bytes written to the console device share one buffer, so
// they reach standard output in the order the run produced them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/print_side.h"

namespace quireset {

// What copy_range or transfer did.
enum class copy_result : uint8_t {
  done,         // every byte copied
  unsupported,  // nothing more copied: the caller moves the rest itself
  read_failed,  // the input side failed
  input_short,  // the input ended before the range did
  write_failed  // the output side failed, now or in the flush before it
};

// The character devices a reserved name can open.
enum class device_kind : uint8_t { none, console, printer, aux, null };

// Which file a descriptor leads to: two names of one file give one identity.
struct file_identity {
  uint64_t device;
  uint64_t inode;
  bool regular;  // an ordinary file, not a device, FIFO, pipe or socket
  bool operator==(const file_identity&) const = default;
};

// The two streams a process starts with.
enum class standard_stream : uint8_t { input, output };

// A handle as the run holds it: 0 is "not open", so a zeroed run_state holds
// no handle.
using file_handle = int32_t;

// One who draws on the terminal behind the console and has to know what else
// reaches it. Told of every console byte before it is buffered (its own
// included), before and after every flush, and of every line read.
class console_watch {
 public:
  virtual ~console_watch() = default;
  virtual void console_coming(const char* bytes, size_t n) = 0;
  virtual void console_flushing() = 0;
  virtual void console_flushed() = 0;
  // A line ended by a line feed was read: its first stored bytes are in
  // line, length is the whole line's (more when the line was cut).
  virtual void console_line_read(const char* line, size_t stored, size_t length) = 0;
};

class host {
 public:
  static constexpr int max_files = 8;
  // Flushes of whole buffers keep the output's writes large and aligned,
  // which is what the page cache copies fastest.
  static constexpr size_t write_buffer_size = 512 * 1024;
  static constexpr size_t console_buffer_size = 4096;

  // The output buffers live in buffer_space, buffer_space_size bytes that
  // the side provides and that outlive the host.
  static constexpr size_t buffer_space_size = max_files * write_buffer_size;
  explicit host(uint8_t* buffer_space);
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  virtual ~host() = default;

  // Opens an existing file read-only, untranslated, at its first byte.
  file_handle open_read(const char* name);
  // Opens a file write-only: created empty when missing, never truncated.
  file_handle open_write(const char* name);
  // Opens a character device. Input from a device is read once and kept in
  // an unnamed spool file, so that a second open_device for reading of the
  // same kind replays what the first one read.
  file_handle open_device(device_kind kind, bool for_writing);

  // Reads up to n bytes, retrying short reads until n bytes or the end:
  // returns the count read, 0 at the end, -1 on failure.
  int64_t read(file_handle h, uint8_t* buffer, size_t n);
  // Writes all n bytes (buffered); false when any part of it fails, now or
  // in a flush it triggers.
  bool write(file_handle h, const uint8_t* bytes, size_t n);
  // Copies length bytes of the input file from offset to the output's
  // current end, inside the kernel where the host can, after flushing what
  // the output holds buffered. The input's position is not used or moved.
  // copied tells how many bytes went across, also when the copy stops early.
  // Devices, the console and a device being read are always unsupported.
  copy_result copy_range(file_handle in, uint64_t offset, uint64_t length, file_handle out,
                         uint64_t& copied);
  // Reads length bytes from the input's position straight into the output's
  // buffer, flushing it whenever it fills: the bytes pass through user space
  // once. Outputs to the console, and a device being read, are unsupported.
  // moved tells how many bytes went across, also when it stops early.
  copy_result transfer(file_handle in, uint64_t length, file_handle out, uint64_t& moved);
  // Positions a file opened for reading at an absolute offset.
  bool seek(file_handle h, uint64_t offset);
  // Flushes and closes; false when the flush or the close fails. The handle
  // is released either way.
  bool close(file_handle h);
  // True when both handles are open on the same regular file.
  bool same_file(file_handle a, file_handle b);
  // Which file a handle is open on; the console device stands for standard
  // output. False when the host cannot tell, as for the devices it opens by
  // reserved name.
  bool identify(file_handle h, file_identity& id);
  // Which file standard input or standard output is; false when it is not
  // open.
  bool identify_standard(standard_stream which, file_identity& id);
  // Flushes a file written from its first byte and cuts it at the end of
  // what was written, so that nothing of an older, longer file stays behind
  // it. Devices, the console and files that have no length to cut (a FIFO,
  // a device reached by its path) are left as they are. False when the
  // flush or the cut fails.
  bool cut(file_handle h);

  // Console text to standard output, held until flush_console.
  void console(const char* text);
  void console_bytes(const char* bytes, size_t n);
  void flush_console();
  // How many console bytes have been given so far: lets a writer of
  // positioned output tell whether anyone else wrote in between.
  uint64_t console_written() const { return console_written_; }
  // At most one watcher; null for none.
  void watch_console(console_watch* watch) { console_watch_ = watch; }

  // Console line input: flushes the console, then reads standard input up
  // to a line feed and stores the line, without its line end (LF, and a CR
  // ahead of it), NUL-terminated in buffer (size bytes, the terminator
  // included). Characters past the room are read and dropped. Returns the
  // length of the whole line, so a result of size or more means it was cut.
  // End of input, a byte 26 or a failed read ends input for good: that read
  // and every later one store nothing past what the line held.
  size_t read_console_line(char* buffer, size_t size);

  // Closes every open handle without checking, flushes the console and ends
  // the process with the status.
  [[noreturn]] void terminate(int status);

  // The print side that the printer names write to, or null: then they
  // open the printer device. Set before the run; it outlives the host.
  void attach_printer(print_side* printer) { printer_ = printer; }
  print_side* printer() const { return printer_; }
  // Opens a job on the print side for writing; 0 when there is no print
  // side or the job cannot start. Ending it is the handle's close.
  file_handle open_print_job(print_job_kind kind);

  // Standard error, for words to the user that are no part of any output:
  // hints and the progress line. A notice is a whole line, line end
  // included; the console text held so far goes out first and the status
  // line is cleared, so that on a shared screen both stand in the order the
  // run gave them.
  void notice(const char* line);
  // The line updated in place on standard error when it is a terminal:
  // each call draws over the last one. It is cleared before console text
  // reaches a terminal on standard output, before a notice, and at the end.
  void show_status(const char* line);
  void clear_status();
  bool status_shown() const { return status_shown_; }
  // Facts about the standard streams, asked for once each.
  bool notices_to_terminal();
  bool console_to_terminal();
  bool console_from_terminal();
  // The columns of the terminal on standard error; 0 when not known.
  int notice_columns() { return sys_notice_columns(); }
  // Milliseconds from a fixed point in the past; only differences count.
  uint64_t clock_ms() { return sys_clock_ms(); }
  // The name as an absolute path, NUL-terminated in out; false when there
  // is none to give.
  bool full_path(const char* name, char* out, size_t size) {
    return sys_full_path(name, out, size);
  }

 protected:
  // Raw operations. Descriptors are the side's own small integers, >= 0;
  // -1 is failure throughout.
  virtual int sys_open_read(const char* name) = 0;
  virtual int sys_open_write(const char* name) = 0;
  virtual int sys_open_device(device_kind kind, bool for_writing) = 0;
  // An unnamed read-write file that nothing else can see and that is gone
  // when it is closed.
  virtual int sys_open_spool() = 0;
  // May return fewer bytes than asked; 0 at the end.
  virtual int64_t sys_read(int fd, uint8_t* buffer, size_t n) = 0;
  // May write fewer bytes than asked.
  virtual int64_t sys_write(int fd, const uint8_t* bytes, size_t n) = 0;
  virtual bool sys_seek(int fd, uint64_t offset) = 0;
  // Copies up to n bytes from fd_in at offset to fd_out at its position:
  // the count copied (0 at the end of the input), or one of the sys_copy_*
  // codes below. May copy fewer bytes than asked.
  static constexpr int64_t sys_copy_unsupported = -2;
  static constexpr int64_t sys_copy_read_error = -3;
  static constexpr int64_t sys_copy_write_error = -1;
  virtual int64_t sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) = 0;
  // Whether transfer may read into an output's buffer; a host that says no
  // sends every byte through the caller's own buffer.
  virtual bool sys_direct_reads() const { return true; }
  virtual bool sys_close(int fd) = 0;
  virtual bool sys_same_file(int fd_a, int fd_b) = 0;
  // Fills id for an open descriptor, or for standard input or output;
  // false when there is nothing open to tell about.
  virtual bool sys_identity(int fd, file_identity& id) = 0;
  virtual bool sys_standard_identity(standard_stream which, file_identity& id) = 0;
  // Shortens a file opened for writing to its current position.
  enum class cut_result : uint8_t { cut, cannot_cut, failed };
  virtual cut_result sys_cut(int fd) = 0;
  // Writes console bytes to standard output; may be short.
  virtual int64_t sys_console_write(const char* bytes, size_t n) = 0;
  // Reads standard input; 0 at its end, -1 on failure. Shares its position
  // with reads of the console device.
  virtual int64_t sys_console_read(uint8_t* buffer, size_t n) = 0;
  [[noreturn]] virtual void sys_exit(int status) = 0;
  // Standard error and the terminal facts; a side without them says
  // nothing and has no terminals.
  virtual int64_t sys_notice_write(const char* bytes, size_t n) {
    (void)bytes;
    return static_cast<int64_t>(n);
  }
  enum class stream : uint8_t { input, output, error };
  virtual bool sys_is_terminal(stream which) {
    (void)which;
    return false;
  }
  virtual int sys_notice_columns() { return 0; }
  virtual uint64_t sys_clock_ms() { return 0; }
  virtual bool sys_full_path(const char* name, char* out, size_t size) {
    (void)name;
    (void)out;
    (void)size;
    return false;
  }

 private:
  struct open_file {
    int fd;
    int spool_fd;  // device input: where what was read is kept, or -1
    bool in_use;
    bool writing;
    bool to_console;  // the console device: bytes go to the console buffer
    bool failed;      // a flush failed: nothing more is written
    bool device;      // a character device: never the target of a copy
    bool no_copy;     // the host refused a copy into this file once
    bool print_job;   // fd is a job of the print side, not a descriptor
    uint32_t fill;
    uint8_t* buffer;  // write_buffer_size bytes of the buffer space
  };

  open_file* file_of(file_handle h);
  file_handle take_slot(int fd, bool writing, bool to_console, int spool_fd, bool device = false);
  bool flush(open_file& f);
  bool write_all(int fd, const uint8_t* bytes, size_t n);

  open_file files_[max_files] = {};
  // Device input kept for the second pass, by device kind.
  int spool_fd_[5] = {-1, -1, -1, -1, -1};
  print_side* printer_ = nullptr;
  char console_buffer_[console_buffer_size] = {};
  size_t console_fill_ = 0;
  uint64_t console_written_ = 0;
  bool console_input_ended_ = false;
  console_watch* console_watch_ = nullptr;
  bool status_shown_ = false;
  // Each terminal fact: 0 not asked yet, 1 no, 2 yes.
  uint8_t terminal_[3] = {};
  bool is_terminal(stream which);
  void notice_bytes(const char* bytes, size_t n);
};

}  // namespace quireset
