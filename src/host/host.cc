#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// What an abstract class's table of virtual functions holds for a function
// that has no body. The C++ runtime's own ends through std::terminate, which
// would link its exception support into a program that throws nothing (some
// compilers keep the host's table in this file). A call through it is a
// fault of the program's own: end at once.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  std::abort();
}

namespace quireset {

host::host(uint8_t* buffer_space) {
  // The buffers are not cleared: touching them would make every one of them
  // resident, and a buffer is read only where it was written.
  // Every other field of a slot starts at zero (files_ is value-initialized).
  for (int i = 0; i < max_files; ++i) {
    open_file& f = files_[i];
    f.buffer = buffer_space + static_cast<size_t>(i) * write_buffer_size;
    f.fd = -1;
    f.spool_fd = -1;
  }
}

host::open_file* host::file_of(file_handle h) {
  if (h < 1 || h > max_files) return nullptr;
  open_file& f = files_[h - 1];
  return f.in_use ? &f : nullptr;
}

file_handle host::take_slot(const slot_setup& setup) {
  for (int i = 0; i < max_files; ++i) {
    open_file& f = files_[i];
    if (f.in_use) continue;
    f.fd = setup.fd;
    f.replacing = -1;
    f.spool_fd = setup.spool_fd;
    f.spool = setup.spool;
    f.in_use = true;
    f.writing = setup.writing;
    f.to_console = setup.to_console;
    f.failed = false;
    f.device = setup.device || setup.to_console;
    f.no_copy = false;
    f.sink = nullptr;
    f.fill = 0;
    f.start = 0;
    f.older_end = 0;
    f.left = false;
    f.limit = write_buffer_size;
    f.size = write_buffer_size;
    f.written = 0;
    f.reserved = 0;
    std::snprintf(f.name, sizeof f.name, "%s", setup.name);
    return i + 1;
  }
  return 0;
}

void host::note_failure(const char* name) {
  const char* reason = sys_reason();  // first, before anything else can fail
  std::snprintf(failure_reason_, sizeof failure_reason_, "%s", reason);
  std::snprintf(failure_name_, sizeof failure_name_, "%s", name);
  failure_known_ = true;
}

bool host::last_failure(const char*& name, const char*& reason) const {
  if (!failure_known_ || note_[0] != '\0') return false;
  name = failure_name_;
  reason = failure_reason_;
  return true;
}

void host::note_spool_failure() {
  const char* reason = sys_reason();  // first, before anything else can fail
  standard_error::format(note_, sizeof note_, true, "cannot keep a copy of the input in %s: %s",
                         sys_spool_folder(), reason);
}

file_handle host::record(int fd, int& spool_fd, const char* name) {
  const int spool = sys_open_spool();
  if (spool < 0) {
    note_spool_failure();
    sys_close(fd);
    return 0;
  }
  const file_handle h =
      take_slot({.name = name, .fd = fd, .spool = spool_use::recording, .spool_fd = spool});
  if (h == 0) {
    sys_close(fd);
    sys_close(spool);
    return 0;
  }
  spool_fd = spool;
  return h;
}

file_handle host::replay(int spool_fd, const char* name) {
  if (!sys_seek(spool_fd, 0)) {
    note_spool_failure();
    return 0;
  }
  return take_slot({.name = name, .fd = spool_fd, .spool = spool_use::replaying});
}

file_handle host::open_read(const char* name) {
  // The text is read in two passes; what can be read only once is read from
  // the spool the second time, and is not opened again: a FIFO would wait
  // for a writer that is gone.
  if (stream_spool_fd_ >= 0 && std::strcmp(name, stream_name_) == 0) {
    return replay(stream_spool_fd_, name);
  }
  const int fd = sys_open_read(name);
  if (fd < 0) {
    note_failure(name);
    return 0;
  }
  if (sys_is_stream(fd) && stream_spool_fd_ < 0 && std::strlen(name) < stream_name_size) {
    const file_handle h = record(fd, stream_spool_fd_, name);
    if (h != 0) std::strcpy(stream_name_, name);
    return h;
  }
  const file_handle h = take_slot({.name = name, .fd = fd});
  if (h == 0) sys_close(fd);
  return h;
}

file_handle host::open_write(const char* name) {
  int fd = sys_open_write(name);
  if (fd < 0) {
    note_failure(name);
    return 0;
  }
  file_handle h = take_slot({.name = name, .fd = fd, .writing = true});
  if (h == 0) sys_close(fd);
  return h;
}

file_handle host::open_sink(byte_sink& sink, int place) {
  const file_handle h = take_slot({.fd = place, .writing = true, .device = true});
  if (h != 0) files_[h - 1].sink = &sink;
  return h;
}

file_handle host::open_device(device_kind kind, bool for_writing, const char* name) {
  const int k = static_cast<int>(kind);
  // The console is told by the stream it is; the others by their reserved
  // name.
  if (kind == device_kind::console) {
    name = for_writing ? "standard output" : "standard input";
  } else if (name == nullptr) {
    name = "the device";
  }
  if (for_writing) {
    if (kind == device_kind::console) {
      return take_slot({.name = name, .writing = true, .to_console = true});
    }
    int fd = sys_open_device(kind, true);
    if (fd < 0) {
      note_failure(name);
      return 0;
    }
    file_handle h = take_slot({.name = name, .fd = fd, .writing = true, .device = true});
    if (h == 0) sys_close(fd);
    return h;
  }
  // A second open replays the spool of the first: the device itself cannot
  // be read twice.
  if (device_spool_fd_[k] >= 0) return replay(device_spool_fd_[k], name);
  if (kind == device_kind::console) flush_console();  // prompts before input
  int fd = sys_open_device(kind, false);
  if (fd < 0) {
    note_failure(name);
    return 0;
  }
  return record(fd, device_spool_fd_[k], name);
}

int64_t host::read(file_handle h, uint8_t* buffer, size_t n) {
  open_file* f = file_of(h);
  if (f == nullptr || f->writing) return -1;
  size_t got = 0;
  while (got < n) {
    int64_t r = sys_read(f->fd, buffer + got, n - got);
    if (r < 0) {
      note_failure(f->name);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (f->spool == spool_use::recording && got > 0 && !write_all(f->spool_fd, buffer, got)) {
    note_spool_failure();
    return -1;
  }
  return static_cast<int64_t>(got);
}

bool host::write_all(int fd, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    int64_t w = sys_write(fd, bytes, n);
    if (w <= 0) return false;  // no progress is a failure, not a reason to spin
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool host::write_held(open_file& f, uint32_t end) {
  if (f.failed) return false;
  if (end <= f.start) return true;
  const uint32_t n = end - f.start;
  const bool ok = f.sink != nullptr ? f.sink->sink_write(f.fd, f.buffer + f.start, n) == n
                                    : write_all(f.fd, f.buffer + f.start, n);
  f.written += n;
  f.start = end;
  if (f.start == f.fill) restart_buffer(f);
  if (!ok) {
    if (f.sink == nullptr) note_failure(f.name);
    // Bytes held for the other files may come after the ones that failed.
    for (open_file& other : files_) {
      if (other.in_use && other.writing) other.failed = true;
    }
  }
  return ok;
}

void host::restart_buffer(open_file& f) {
  f.start = f.fill = f.older_end = 0;
  // The next flush ends where a whole buffer's flush would have ended.
  f.limit = f.size - static_cast<uint32_t>(f.written % f.size);
}

void host::use_small_buffer(file_handle h) {
  open_file* f = file_of(h);
  if (f == nullptr || !f->writing || f->to_console) return;
  f->size = small_buffer_size;
  if (f->fill > 0 && !flush(*f)) return;
  restart_buffer(*f);
}

bool host::flush(open_file& f) {
  return write_held(f, f.fill);
}

bool host::flush_last(open_file& f) {
  for (open_file& other : files_) {
    if (&other != &f && other.in_use && other.writing && !other.to_console &&
        !write_held(other, other.older_end)) {
      return false;
    }
  }
  return flush(f);
}

bool host::switch_to(open_file* f) {
  open_file* const previous = last_written_;
  last_written_ = f;
  if (previous == nullptr || previous == f || previous->to_console) return true;
  // The first time only, the file is flushed as it is left: one that cannot
  // take its first bytes fails before the other gets more. After that, what
  // it holds is marked as older than what comes next.
  if (!previous->left) {
    previous->left = true;
    return flush(*previous);
  }
  previous->older_end = previous->fill;
  return true;
}

bool host::flush_outputs() {
  // One write a file: the file written last goes last.
  for (open_file& f : files_) {
    if (&f != last_written_ && f.in_use && f.writing && !f.to_console && !write_held(f, f.fill)) {
      return false;
    }
  }
  return last_written_ == nullptr || last_written_->to_console ||
         write_held(*last_written_, last_written_->fill);
}

bool host::write_through(file_handle h, const uint8_t* bytes, size_t n) {
  open_file* f = file_of(h);
  if (f == nullptr || !f->writing || f->failed) return false;
  if (f != last_written_ && !switch_to(f)) return false;
  if (f->to_console) {
    console_written_ += n;
    if (console_failed_ || standard_output_refused_ ||
        !put_console(reinterpret_cast<const char*>(bytes), n)) {
      f->failed = true;
      return false;
    }
    return true;
  }
  if (n <= f->limit - f->fill) {  // the common case: it fits
    std::memcpy(f->buffer + f->fill, bytes, n);
    f->fill += static_cast<uint32_t>(n);
    return true;
  }
  while (n > 0) {
    if (f->fill == f->limit && !flush(*f)) return false;
    size_t room = f->limit - f->fill;
    size_t part = n < room ? n : room;
    std::memcpy(f->buffer + f->fill, bytes, part);
    f->fill += static_cast<uint32_t>(part);
    bytes += part;
    n -= part;
  }
  return true;
}

copy_result host::copy_range(file_handle in, uint64_t offset, uint64_t length, file_handle out,
                             uint64_t& copied) {
  copied = 0;
  open_file* fi = file_of(in);
  open_file* fo = file_of(out);
  if (fi == nullptr || fi->writing) return copy_result::read_failed;
  if (fo == nullptr || !fo->writing || fo->failed) return copy_result::write_failed;
  // A device being read must pass through read, which keeps its spool.
  if (fo->device || fo->no_copy || fi->spool == spool_use::recording) {
    return copy_result::unsupported;
  }
  if (length == 0) return copy_result::done;
  // Bytes already buffered for this output come first.
  if (!switch_to(fo) || !flush(*fo)) return copy_result::write_failed;
  while (copied < length) {
    const uint64_t left = length - copied;
    constexpr uint64_t most = uint64_t{1} << 30;  // keep counts well inside the call's range
    const int64_t r = sys_copy_range(fi->fd, offset + copied, fo->fd,
                                     static_cast<size_t>(left < most ? left : most));
    if (r == sys_copy_unsupported) {
      fo->no_copy = true;
      return copy_result::unsupported;
    }
    // Which end failed is not told: the caller's read and write of the
    // rest find out, and tell a read failure from a write failure.
    if (r < 0) return copy_result::unsupported;
    if (r == 0) return copy_result::input_short;
    copied += static_cast<uint64_t>(r);
    fo->written += static_cast<uint64_t>(r);
    restart_buffer(*fo);
  }
  return copy_result::done;
}

copy_result host::transfer(file_handle in, uint64_t length, file_handle out, uint64_t& moved) {
  moved = 0;
  open_file* fi = file_of(in);
  open_file* fo = file_of(out);
  if (fi == nullptr || fi->writing) return copy_result::read_failed;
  if (fo == nullptr || !fo->writing || fo->failed) return copy_result::write_failed;
  if (fo->to_console || fi->spool == spool_use::recording || !sys_direct_reads()) {
    return copy_result::unsupported;
  }
  if (!switch_to(fo)) return copy_result::write_failed;
  while (moved < length) {
    if (fo->fill == fo->limit && !flush(*fo)) return copy_result::write_failed;
    const uint64_t room = fo->limit - fo->fill;
    const uint64_t left = length - moved;
    const int64_t r = sys_read(fi->fd, fo->buffer + fo->fill, left < room ? left : room);
    if (r < 0) {
      note_failure(fi->name);
      return copy_result::read_failed;
    }
    if (r == 0) return copy_result::input_short;
    fo->fill += static_cast<uint32_t>(r);
    moved += static_cast<uint64_t>(r);
  }
  return copy_result::done;
}

bool host::reserve(file_handle h, uint64_t size) {
  open_file* f = file_of(h);
  if (f == nullptr || !f->writing || f->failed || f->device || f->sink != nullptr ||
      f->written >= size) {
    return false;
  }
  // Nothing to report when it cannot: the writes find out what the disk takes.
  if (!sys_reserve(f->fd, f->written, size)) return false;
  f->reserved = size;
  return true;
}

bool host::seek(file_handle h, uint64_t offset) {
  open_file* f = file_of(h);
  if (f == nullptr || f->writing) return false;
  if (sys_seek(f->fd, offset)) return true;
  note_failure(f->name);
  return false;
}

bool host::close(file_handle h) {
  open_file* f = file_of(h);
  if (f == nullptr) return false;
  bool ok = true;
  if (f->writing) ok = f->to_console ? flush_console() : flush_last(*f);
  // A run that ends before its last byte leaves no room set aside past it.
  if (f->reserved > f->written) sys_release(f->fd);
  f->reserved = 0;
  if (f->replacing >= 0) {
    // Complete, and on the disk, before it may take the name.
    replacement& r = replacements_[f->replacing];
    if (ok && !f->failed && !sys_sync(f->fd)) {
      note_failure(f->name);
      ok = false;
    }
    if (!sys_close(f->fd) && ok) {
      note_failure(f->name);
      ok = false;
    }
    if (ok && !f->failed) {
      r.kept_aside = true;
    } else {
      drop_replacement(r);
    }
  } else if (f->sink != nullptr) {
    if (!f->sink->sink_end(f->fd)) ok = false;
  } else if (f->fd >= 0 && f->spool != spool_use::replaying && !sys_close(f->fd)) {
    // A failed close of an output can be its last bytes lost; of an input it
    // loses nothing.
    if (f->writing) note_failure(f->name);
    ok = false;
  }
  f->in_use = false;
  if (last_written_ == f) last_written_ = nullptr;
  return ok && !f->failed;
}

bool host::identify(file_handle h, file_identity& id) {
  open_file* f = file_of(h);
  if (f == nullptr) return false;
  if (f->to_console) return sys_standard_identity(standard_stream::output, id);
  if (f->device) return false;
  if (f->replacing >= 0) {
    // The file the name names, not the one that will replace it; a name
    // that named nothing is no file yet, the same as no other.
    const int target = replacements_[f->replacing].target_fd;
    if (target >= 0) return sys_identity(target, id);
    if (!sys_identity(f->fd, id)) return false;
    return true;
  }
  return sys_identity(f->fd, id);
}

version_result host::version(file_handle h, file_version& v) {
  open_file* f = file_of(h);
  if (f == nullptr || f->writing || f->device || f->to_console || f->spool != spool_use::none) {
    return version_result::none;
  }
  if (sys_version(f->fd, v)) return version_result::known;
  note_failure(f->name);
  return version_result::failed;
}

lock_result host::lock_output(file_handle h) {
  open_file* f = file_of(h);
  if (f == nullptr || !f->writing || f->device || f->to_console || f->sink != nullptr) {
    return lock_result::none;
  }
  // A file replaced whole is locked in what its name names: a new name has
  // nothing to lock, and its rename is refused if another took the name.
  int fd = f->fd;
  if (f->replacing >= 0) {
    fd = replacements_[f->replacing].target_fd;
    if (fd < 0) return lock_result::locked;
  }
  switch (sys_lock(fd)) {
    case sys_lock_result::locked:
      return lock_result::locked;
    case sys_lock_result::not_a_file:
      return lock_result::none;
    case sys_lock_result::taken:
      return lock_result::taken;
    case sys_lock_result::failed:
      break;
  }
  note_failure(f->name);
  return lock_result::failed;
}

bool host::identify_standard(standard_stream which, file_identity& id) {
  return sys_standard_identity(which, id);
}

bool host::cut(file_handle h) {
  open_file* f = file_of(h);
  if (f == nullptr || !f->writing || f->failed) return false;
  if (f->device) return true;         // the console among them: no length of its own
  if (!flush_last(*f)) return false;  // what the others hold from before goes first
  if (sys_cut(f->fd) != cut_result::failed) return true;
  note_failure(f->name);
  return false;
}

void host::terminate(int status) {
  // A run that ends before it could decide about standard error (every
  // failure decides first) gives what it held.
  if (standard_error::held()) standard_error::end_hold(true);
  // Files being replaced and not in place yet go, unflushed: the names keep
  // what they held.
  for (open_file& f : files_) {
    if (!f.in_use || f.replacing < 0) continue;
    sys_close(f.fd);
    f.in_use = false;
    if (last_written_ == &f) last_written_ = nullptr;
  }
  for (replacement& r : replacements_) {
    if (r.in_use) drop_replacement(r);
  }
  for (int i = 0; i < max_files; ++i) {
    if (files_[i].in_use) close(i + 1);
  }
  for (int& spool : device_spool_fd_) {
    if (spool >= 0) sys_close(spool);
    spool = -1;
  }
  if (stream_spool_fd_ >= 0) sys_close(stream_spool_fd_);
  stream_spool_fd_ = -1;
  const bool delivered = flush_console();
  clear_status();
  if (note_[0] != '\0') notice_bytes(note_, std::strlen(note_));
  sys_exit(delivered ? status : 1);
  __builtin_unreachable();  // sys_exit does not come back
}

}  // namespace quireset
