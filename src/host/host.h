// The seam between quireset and the operating system.
//
// Everything the run does to files, devices and the console goes through a
// host. The public operations are the program's own: open by name, read,
// write, seek, close, console text. They are implemented here once, over a
// small set of raw system operations that each implementation supplies: linux_host for
// the real thing, memory_host for tests (which records every operation and
// can make any one of them fail).
//
// Output files are buffered here, a fixed buffer per open file, so that a
// double-spaced page does not cost a system call per line. A flush is a raw
// write, and a failed flush is a write failure of whatever call triggered it.
// Two files written alternately (sides A and B) are not flushed at every
// switch, which would cost a write a page; the order of their bytes still shows
// where it matters. Closing a file first writes what the other files hold
// from before its last bytes, so that its byte 26 goes out only after
// everything written before it; a file is flushed the first time the writes
// move on from it, so that one that cannot take its first bytes fails
// before the other gets more; after a failed flush no output takes another
// byte. Between those points one file may have gone out up to a buffer
// further than the other.
// Console text and bytes written to the console device share one buffer, so
// they reach standard output in the order the run produced them. Every byte
// of it is delivered: short writes are carried on and a full non-blocking
// output is waited for; once standard output has failed, the console text
// goes to standard error instead and the process ends with status 1.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/byte_sink.h"
#include "host/console_watch.h"
#include "host/standard_error.h"

namespace quireset {

// What copy_range or transfer did.
enum class copy_result : uint8_t {
  done,         // every byte copied
  unsupported,  // nothing more copied: the caller moves the rest itself (also
                // after a failed copy, whose failing end the caller's own
                // read and write then find)
  read_failed,  // the input failed
  input_short,  // the input ended before the range did
  write_failed  // the output failed, now or in the flush before it
};

// The character devices a reserved name can open.
enum class device_kind : uint8_t { none, console, printer, aux, null };
constexpr int device_kind_count = 5;

// Which file a descriptor leads to: two names of one file give one identity.
struct file_identity {
  uint64_t device;
  uint64_t inode;
  bool regular;  // an ordinary file, not a device, FIFO, pipe or socket
  bool operator==(const file_identity&) const = default;
};

// What a file held when it was looked at: the same file, unchanged since,
// gives the same version. A file replaced by another of its name (as
// editors save) has another identity; one rewritten in place has another
// size or modification time, and another change time even when its
// modification time was set back to what it was (which any program may do).
struct file_version {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_ns;  // the modification time, in nanoseconds
  int64_t changed_ns;   // the change time (of the bytes or the file's facts)
  bool operator==(const file_version&) const = default;
};

// What version found.
enum class version_result : uint8_t {
  known,  // the version is filled in
  none,   // nothing to tell: a device, the console, or input kept in a spool
  failed  // the system could not tell
};

// What lock_output did.
enum class lock_result : uint8_t {
  locked,  // this run alone writes the file now
  none,    // not a file that is locked: a device, the console, a FIFO
  taken,   // another run holds the file's lock
  failed   // the system could not lock it
};

// The two streams a process starts with.
enum class standard_stream : uint8_t { input, output, error };

// What put_in_place did.
enum class put_result : uint8_t {
  done,        // every file kept aside is in place under its name
  name_taken,  // a name that named nothing at the open names a file now,
               // which another program made meanwhile: left to it
  failed       // the system could not rename one
};

// A handle as the run holds it: 0 is "not open", so a zeroed run_state holds
// no handle.
using file_handle = int32_t;

class host {
 public:
  static constexpr int max_files = 8;
  // Flushes of whole buffers keep the output's writes large and aligned,
  // which is what the page cache copies fastest.
  static constexpr size_t write_buffer_size = 512 * 1024;
  static constexpr size_t console_buffer_size = 4096;
  // Room for the name a failure is told by: a run's names are shorter.
  static constexpr size_t failure_name_size = 256;

  // The output buffers live in buffer_space, buffer_space_size bytes that
  // the implementation provides and that outlive the host.
  static constexpr size_t buffer_space_size = max_files * write_buffer_size;
  explicit host(uint8_t* buffer_space);
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  virtual ~host() = default;

  // Opens an existing file read-only, untranslated, at its first byte. A
  // file that cannot be read twice (a FIFO, a pipe, a socket, a character
  // device) is kept in a spool as it is read, like device input, and a second
  // open_read of the same name replays the spool.
  file_handle open_read(const char* name);
  // Opens a file write-only: created empty when missing, never truncated.
  file_handle open_write(const char* name);
  // Opens a file to be replaced whole, so that a run that fails or is
  // stopped leaves the older file as it was: the bytes go to a temporary
  // file beside it (".NAME.quireset-XXXXXX", in the same folder), made with
  // the mode of the file it replaces (a new name's: 0666 less the umask).
  // Its close flushes it to the disk (fsync) and keeps it aside, and
  // put_in_place renames what is kept aside over the names, in the order
  // they were opened. Meanwhile what the name names is held open: identify
  // tells that file and lock_output locks it, so that the lock is held
  // until the rename. A name that is no regular file (a device, a FIFO), a
  // symbolic link, or a file with other hard links is opened as open_write
  // opens it, and written in place: a rename would break the link. Every
  // way out that the process sees before put_in_place (terminate, a signal
  // that ends it) removes the temporary files; after SIGKILL or a power
  // cut one stays.
  file_handle open_replacing(const char* name);
  // Renames every file kept aside into place, then lets go of what the
  // names named and of their locks. When one cannot be, those put in place
  // before it are taken back where the system allows (the older files
  // under their names again), all are removed at the end, and failed_name
  // is the name of the one that failed.
  put_result put_in_place(const char*& failed_name);
  // Closes an output that has taken no byte and is not to be kept: a file
  // being replaced goes without a trace, any other is closed.
  void abandon(file_handle h);
  // Opens a character device. Input from a device is read once and kept in
  // an unnamed spool file, so that a second open_device for reading of the
  // same kind replays what the first one read.
  // The name is the one a failure is told by.
  file_handle open_device(device_kind kind, bool for_writing, const char* name = nullptr);

  // Reads up to n bytes, retrying short reads until n bytes or the end:
  // returns the count read, 0 at the end, -1 on failure.
  int64_t read(file_handle h, uint8_t* buffer, size_t n);
  // Writes all n bytes (buffered); false when any part of it fails, now or
  // in a flush it triggers. The common case (the file written last, with
  // room for the bytes) is inline: a double-spaced page makes two writes a
  // line.
  bool write(file_handle h, const uint8_t* bytes, size_t n) {
    if (h >= 1 && h <= max_files) {
      open_file& f = files_[h - 1];
      if (&f == last_written_ && f.in_use && f.writing && !f.failed && !f.to_console &&
          n <= f.limit - f.fill) {
        std::memcpy(f.buffer + f.fill, bytes, n);
        f.fill += static_cast<uint32_t>(n);
        return true;
      }
    }
    return write_through(h, bytes, n);
  }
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
  // The output, holding only this run's bytes so far, is to hold size
  // bytes when done: the room for the rest is set aside on the disk where
  // the system can (a new file's writes then reserve none). The file's
  // bytes and length stay the writes'; room not written is let go at the
  // close, or when a signal ends the run. False when nothing was set aside
  // (not a regular file, one with older bytes): the writes go on as before.
  bool reserve(file_handle h, uint64_t size);
  // Positions a file opened for reading at an absolute offset.
  bool seek(file_handle h, uint64_t offset);
  // Flushes and closes; false when the flush or the close fails. The handle
  // is released either way. Closing the console device delivers the console.
  bool close(file_handle h);
  // Hands what every output file holds buffered to the system; false when
  // any of it fails.
  bool flush_outputs();
  // Which file a handle is open on; the console device stands for standard
  // output. False when the host cannot tell, as for the devices it opens by
  // reserved name.
  bool identify(file_handle h, file_identity& id);
  // What the file read through a handle holds now, as a version to
  // compare with a later one. A file read as it is has one; input kept in
  // a spool (which cannot change) and devices have none.
  version_result version(file_handle h, file_version& v);
  // Takes the exclusive lock of a regular output file without waiting, so
  // that two runs cannot write into one file at once; it is held until
  // the file is closed.
  lock_result lock_output(file_handle h);
  // Which file standard input or standard output is; false when it is not
  // open.
  bool identify_standard(standard_stream which, file_identity& id);
  // Which file a name leads to, without opening it; false when it leads
  // nowhere or the host cannot tell.
  bool identify_name(const char* name, file_identity& id) { return sys_name_identity(name, id); }
  // Whether a name leads to a terminal; false when it does not, when it
  // leads nowhere, or when the host cannot tell.
  bool name_is_terminal(const char* name) { return sys_name_is_terminal(name); }
  // Flushes a file written from its first byte and cuts it at the end of
  // what was written, so that nothing of an older, longer file stays behind
  // it. Devices, the console and files that have no length to cut (a FIFO,
  // a device reached by its path) are left as they are. False when the
  // flush or the cut fails.
  bool cut(file_handle h);
  // Flushes this output every small_buffer_size bytes from now on: a writer
  // that gathers its own pieces (the PDF module) needs no large buffer, and
  // the pages of one never touched cost no memory.
  static constexpr size_t small_buffer_size = 64 * 1024;
  void use_small_buffer(file_handle h);
  // Removes a file by name: true when it is gone, false when it cannot be
  // removed (or was not there).
  bool remove(const char* name) { return sys_remove(name); }

  // Console text to standard output, held until flush_console (or the
  // buffer fills). Once standard output has failed it goes to standard error.
  void console(const char* text);
  void console_bytes(const char* bytes, size_t n);
  // Delivers what the console holds; false when standard output has failed,
  // now or before.
  bool flush_console();
  // Standard output takes no byte from now on: console text goes to
  // standard error, what is held included, and writes to the console
  // device fail. For a standard output that is the very file the text is
  // read from.
  void refuse_standard_output();
  // Only the console text moves to standard error from now on, what is
  // held of it first; what is written to the console device still goes to
  // standard output. For an output on standard output that must hold its
  // own bytes alone (a PDF).
  void console_text_to_error();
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

  // The file operation that failed last: the name the file was opened by (a
  // device by its reserved name, the console as standard input or output)
  // and the system's words for the failure, taken at the failure itself.
  // False when none has failed since forget_failure, and when the host gives
  // a line of its own about the failure at the end (the spool folder,
  // standard output), which says why already. A sink's places (print
  // jobs) are not files: their failures are the sink's to tell.
  bool last_failure(const char*& name, const char*& reason) const;
  void forget_failure() { failure_known_ = false; }

  // Closes every open handle without checking, flushes the console, gives
  // on standard error the line about a failure that the run's own message
  // does not explain (the spool folder and the system's reason, or why
  // standard output failed), and ends the process with the status, or with
  // 1 when standard output failed.
  [[noreturn]] void terminate(int status);

  // A handle whose bytes go to a sink (a print job) as the place numbered
  // there: buffered like a device's, handed on by sink_write, ended by the
  // handle's close. 0 when no handle is free. The sink outlives the handle.
  file_handle open_sink(byte_sink& sink, int place);

  // Standard error, for words to the user that are no part of any output:
  // hints and the progress line. A notice is one line made by the writer
  // of standard error (its prefix, the text, a line end); the console text
  // held so far goes out first and the status line is cleared, so that on
  // a shared screen both stand in the order the run gave them.
  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vsay(const char* format, va_list arguments);
  // The same for lines the writer has made already (kept for later).
  void notice(const char* lines);
  // The line updated in place on standard error when it is a terminal:
  // each call draws over the last one. It is cleared before console text
  // reaches a terminal on standard output, before a notice, and at the end;
  // a Ctrl-C, hang-up or SIGTERM that ends the process while it is up
  // clears it too.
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
  // Raw operations. Descriptors are the implementation's own small integers, >= 0;
  // -1 is failure throughout.
  // Opens a file for reading; a FIFO's open may wait for its writer.
  virtual int sys_open_read(const char* name) = 0;
  // Opens a file for writing, created when missing and never shortened
  // here (sys_cut does that at the end).
  virtual int sys_open_write(const char* name) = 0;
  // Opens a device by its kind (the console is standard input or output).
  virtual int sys_open_device(device_kind kind, bool for_writing) = 0;
  // An unnamed read-write file that nothing else can see and that is gone
  // when it is closed, in the folder sys_spool_folder names.
  virtual int sys_open_spool() = 0;
  // The folder of the spool files: TMPDIR or the system's own.
  virtual const char* sys_spool_folder() = 0;
  // True when what fd reads cannot be read again from its start: a FIFO, a
  // pipe, a socket or a character device.
  virtual bool sys_is_stream(int fd) = 0;
  // May return fewer bytes than asked; 0 at the end.
  virtual int64_t sys_read(int fd, uint8_t* buffer, size_t n) = 0;
  // May write fewer bytes than asked.
  virtual int64_t sys_write(int fd, const uint8_t* bytes, size_t n) = 0;
  // Puts fd's position at offset from its start; false when it cannot.
  virtual bool sys_seek(int fd, uint64_t offset) = 0;
  // Copies up to n bytes from fd_in at offset to fd_out at its position:
  // the count copied (0 at the end of the input), sys_copy_unsupported when
  // these two files cannot be copied between, or sys_copy_failed when the
  // copy failed at either end. May copy fewer bytes than asked.
  static constexpr int64_t sys_copy_unsupported = -2;
  static constexpr int64_t sys_copy_failed = -1;
  virtual int64_t sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) = 0;
  // Sets [offset, size) aside on the disk for a regular file offset bytes
  // long, its length kept; false when it cannot (nothing stays set aside).
  // sys_release lets go of the room past the file's end.
  virtual bool sys_reserve(int fd, uint64_t offset, uint64_t size) = 0;
  virtual void sys_release(int fd) = 0;
  // Whether transfer may read into an output's buffer; a host that says no
  // sends every byte through the caller's own buffer.
  virtual bool sys_direct_reads() const { return true; }
  // Closes fd; false when the close reports a failure (a write that the
  // file system could not make after all).
  virtual bool sys_close(int fd) = 0;
  // Fills id for an open descriptor, or for standard input or output;
  // false when there is nothing open to tell about.
  virtual bool sys_identity(int fd, file_identity& id) = 0;
  virtual bool sys_standard_identity(standard_stream which, file_identity& id) = 0;
  // The same for a name, not opened; false when it names nothing.
  virtual bool sys_name_identity(const char* name, file_identity& id) = 0;
  // Whether the name is a terminal, asked without writing to it.
  virtual bool sys_name_is_terminal(const char* name) {
    (void)name;
    return false;
  }
  // The version of an open regular file; false when the system cannot tell.
  virtual bool sys_version(int fd, file_version& v) = 0;
  // Locks an open output exclusively, without waiting.
  enum class sys_lock_result : uint8_t { locked, not_a_file, taken, failed };
  virtual sys_lock_result sys_lock(int fd) = 0;
  // Shortens a file opened for writing to its current position.
  enum class cut_result : uint8_t { cut, cannot_cut, failed };
  virtual cut_result sys_cut(int fd) = 0;
  // Removes the name; false when it cannot (or nothing is there).
  virtual bool sys_remove(const char* name) = 0;
  // A file replaced whole. sys_open_replacing opens a new temporary file
  // beside name (its name in temp_name, size bytes) as temp_fd and what
  // name names as target_fd (-1 when it names nothing yet), and gives the
  // temporary file the target's mode; or says that the name is written in
  // place (temp_fd and target_fd untouched), or that it failed. A side
  // without it writes every file in place.
  enum class replacing_open : uint8_t { replacing, in_place, failed };
  virtual replacing_open sys_open_replacing(const char* name, int& temp_fd, int& target_fd,
                                            char* temp_name, size_t size) {
    (void)name;
    (void)temp_fd;
    (void)target_fd;
    (void)temp_name;
    (void)size;
    return replacing_open::in_place;
  }
  // Flushes a file's bytes to the disk.
  virtual bool sys_sync(int fd) {
    (void)fd;
    return true;
  }
  // Puts the temporary file in the name's place: only when nothing is there
  // when name_was_free (else name_taken); otherwise exchanged with what is
  // there where the system can (exchanged set: the older file is under the
  // temporary name now, to be taken back or removed), else renamed over it.
  virtual put_result sys_put_in_place(const char* temp_name, const char* name, bool name_was_free,
                                      bool& exchanged) {
    (void)temp_name;
    (void)name;
    (void)name_was_free;
    (void)exchanged;
    return put_result::failed;
  }
  // Undoes a put_in_place: exchanged back, or the new file renamed back to
  // the temporary name. False when it cannot be.
  virtual bool sys_take_back(const char* temp_name, const char* name, bool exchanged) {
    (void)temp_name;
    (void)name;
    (void)exchanged;
    return false;
  }
  // Removes a temporary file that is not to be put in place (or forgets
  // one that is in place now, when removed is false).
  virtual void sys_drop_temporary(const char* temp_name, bool remove) {
    (void)temp_name;
    (void)remove;
  }
  // Writes console bytes to standard output: the count written, which may
  // be short, sys_console_again when standard output takes nothing now (a
  // full non-blocking pipe), or -1 on failure.
  static constexpr int64_t sys_console_again = -2;
  virtual int64_t sys_console_write(const char* bytes, size_t n) = 0;
  // Waits until standard output takes bytes again; false when it cannot.
  virtual bool sys_console_wait() = 0;
  // Writes to standard error, as far as it goes: nothing is left to report
  // its failure to.
  virtual void sys_error_write(const char* bytes, size_t n) = 0;
  // Reads standard input; 0 at its end, -1 on failure. Shares its position
  // with reads of the console device.
  virtual int64_t sys_console_read(uint8_t* buffer, size_t n) = 0;
  [[noreturn]] virtual void sys_exit(int status) = 0;
  // The terminal facts; an implementation without them has no terminals.
  enum class stream : uint8_t { input, output, error };
  static constexpr int stream_count = 3;
  virtual bool sys_is_terminal(stream which) {
    (void)which;
    return false;
  }
  virtual int sys_notice_columns() { return 0; }
  // The status line has gone up on the terminal, or has been cleared: a
  // host that can be ended by a signal clears it then, if it is still up.
  virtual void sys_status_line(bool up) { (void)up; }
  virtual uint64_t sys_clock_ms() { return 0; }
  virtual bool sys_full_path(const char* name, char* out, size_t size) {
    (void)name;
    (void)out;
    (void)size;
    return false;
  }
  // The system's words for the raw operation that failed last.
  virtual const char* sys_reason() = 0;

 private:
  // How a handle being read stands to the spool of an input that cannot be
  // read twice.
  enum class spool_use : uint8_t {
    none,       // a file read as it is, or an output
    recording,  // read once: what is read is kept in spool_fd
    replaying,  // the spool itself, read again: the host keeps it open
  };
  // A file replaced whole, from its open to its rename or its removal.
  static constexpr size_t temp_name_size = failure_name_size + 32;
  struct replacement {
    bool in_use;
    bool kept_aside;  // written, flushed and closed: waiting for put_in_place
    bool placed;      // in place during put_in_place, and not for good yet
    bool exchanged;   // placed by exchange: the older file has the temporary name
    int target_fd;    // what the name named at the open, or -1 for nothing
    uint32_t order;   // the open's number: renamed in this order
    char name[failure_name_size];
    char temp_name[temp_name_size];
  };
  replacement replacements_[max_files] = {};
  uint32_t replacements_opened_ = 0;
  // Removes a replacement's temporary file, lets go of its target.
  void drop_replacement(replacement& r);

  struct open_file {
    int fd;
    int replacing;  // the index of its replacement, or -1
    int spool_fd;   // recording: where what is read is kept, else -1
    spool_use spool;
    bool in_use;
    bool writing;
    bool to_console;     // the console device: bytes go to the console buffer
    bool failed;         // a flush failed: nothing more is written
    bool device;         // a character device: never the target of a copy
    bool no_copy;        // the host refused a copy into this file once
    byte_sink* sink;     // not null: fd is the sink's place, not a descriptor
    bool left;           // the writes have moved on from this file to another once
    uint32_t start;      // buffer[start, fill) is held, not yet written
    uint32_t older_end;  // held bytes before this are older than another file's
    uint32_t limit;      // the fill at which the buffer is flushed
    uint32_t size;       // the part of the buffer in use: write_buffer_size or smaller
    uint64_t written;    // bytes handed to the system
    uint64_t reserved;   // the room reserve set aside, or 0
    uint32_t fill;
    uint8_t* buffer;               // write_buffer_size bytes of the buffer space
    char name[failure_name_size];  // as opened, for a failure's line; cut when longer
  };

  // What a new handle is: by default a file opened for reading.
  struct slot_setup {
    const char* name = "";
    int fd = -1;
    bool writing = false;
    bool to_console = false;  // the console device: fd is unused
    bool device = false;      // a character device
    spool_use spool = spool_use::none;
    int spool_fd = -1;  // for recording
  };

  // Keeps the name and the system's reason for the raw operation that has
  // just failed on it.
  void note_failure(const char* name);

  open_file* file_of(file_handle h);
  // The whole of write, for the cases its inline part leaves.
  bool write_through(file_handle h, const uint8_t* bytes, size_t n);
  file_handle take_slot(const slot_setup& setup);
  // A handle for a stream just opened, recording into a new spool kept in
  // spool_fd; 0 with nothing left open when there is no spool or no slot.
  file_handle record(int fd, int& spool_fd, const char* name);
  // A handle that reads a spool again from its start.
  file_handle replay(int spool_fd, const char* name);
  // Writes f's held bytes up to end; a failure fails every output.
  bool write_held(open_file& f, uint32_t end);
  void restart_buffer(open_file& f);
  bool flush(open_file& f);
  // Flushes f's last bytes: what the other files hold from before them
  // goes out first.
  bool flush_last(open_file& f);
  // Makes f the file written last, minding the one written before it.
  bool switch_to(open_file* f);
  bool write_all(int fd, const uint8_t* bytes, size_t n);
  bool put_console(const char* bytes, size_t n);
  void note_spool_failure();

  open_file files_[max_files] = {};
  open_file* last_written_ = nullptr;
  // Input kept for the second pass: a device's spool by its device_kind
  // (-1: none yet), and one stream's by name.
  int device_spool_fd_[device_kind_count] = {-1, -1, -1, -1, -1};
  static constexpr size_t stream_name_size = 4096;
  int stream_spool_fd_ = -1;
  char stream_name_[stream_name_size] = {};
  char console_buffer_[console_buffer_size] = {};
  size_t console_fill_ = 0;
  uint64_t console_written_ = 0;
  bool console_input_ended_ = false;
  console_watch* console_watch_ = nullptr;
  bool status_shown_ = false;
  // Whether each standard stream is a terminal, by stream: 0 not asked
  // yet, 1 no, 2 yes.
  uint8_t terminal_known_[stream_count] = {};
  bool is_terminal(stream which);
  // Standard error as this implementation has it, for the writer of standard error.
  class error_route final : public error_sink {
   public:
    explicit error_route(host& owner) : owner_(owner) {}
    void error_bytes(const char* bytes, size_t n) override { owner_.sys_error_write(bytes, n); }
    bool to_terminal() override { return owner_.notices_to_terminal(); }
    int width() override { return owner_.notices_to_terminal() ? owner_.notice_columns() : 0; }

   private:
    host& owner_;
  };
  error_route errors_{*this};
  void notice_bytes(const char* bytes, size_t n);
  bool console_failed_ = false;
  bool standard_output_refused_ = false;
  bool console_text_to_error_ = false;
  char note_[stream_name_size + 256] = {};
  bool failure_known_ = false;
  char failure_name_[failure_name_size] = {};
  char failure_reason_[128] = {};
};

}  // namespace quireset
