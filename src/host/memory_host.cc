/*
 * Stands in for the operating system with a map from names to shared file objects and a growing
 * table of descriptors that point at those objects or at devices. An open looks its name up once;
 * later reads, writes, cuts and locks go to the object, so renaming or removing a name leaves open
 * descriptors on the object they had. Counted operations pass through one step that numbers and
 * logs them and decides whether they fail, before any bytes move. Standard input, output and error
 * can be bound to the same objects. Replacing a file whole is an open, a put in place, and then a
 * take back or a drop.
 */
#include "host/memory_host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quireset {

// Makes a new file object even when the name exists, so links to the old object and descriptors
// open on it keep the old bytes, flags and lock. To change the bytes they see, use replace.
void memory_host::put(const std::string& name, const std::string& bytes) {
  auto f = std::make_shared<file>();
  f->bytes = bytes;
  files_[name] = f;
}

void memory_host::put_stream(const std::string& name, const std::string& bytes) {
  put(name, bytes);
  files_[name]->stream = true;
}

// Both names hold one object, so bytes, flags, lock and change count are shared. A missing
// existing name throws std::out_of_range from at, as in the other setup calls that use it.
void memory_host::link(const std::string& existing, const std::string& alias) {
  files_[alias] = files_.at(existing);
}

void memory_host::make_read_only(const std::string& name) {
  files_.at(name)->read_only = true;
}

void memory_host::make_special(const std::string& name) {
  files_.at(name)->special = true;
}

// Holds the file object, not the name: a later put under the same name does not change what
// standard input reads. Reading starts again at the first byte.
void memory_host::stdin_is(const std::string& name) {
  stdin_file_ = files_.at(name);
  stdin_position_ = 0;
}

void memory_host::stderr_is(const std::string& name) {
  stderr_file_ = files_.at(name);
}

void memory_host::stdout_is(const std::string& name) {
  stdout_file_ = files_.at(name);
  stdout_position_ = 0;
}

bool memory_host::exists(const std::string& name) const {
  return files_.count(name) != 0;
}

// A missing name gives the same empty string as an empty file; exists tells the two apart.
std::string memory_host::get(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second->bytes;
}

std::vector<std::string> memory_host::names() const {
  std::vector<std::string> all;
  for (const auto& entry : files_)
    all.push_back(entry.first);
  return all;
}

uint64_t memory_host::reserved(const std::string& name) const {
  auto it = files_.find(name);
  if (it == files_.end()) return 0;
  const file& f = *it->second;
  // The stored figure is measured against the file's whole length: with 1000 stored and 300 bytes
  // written, 700 remain. At 1000 bytes or more the answer is 0, where the unsigned subtraction
  // would wrap.
  return f.reserved > f.bytes.size() ? f.reserved - f.bytes.size() : 0;
}

long memory_host::file_writes() const {
  long n = 0;
  for (const op_record& r : log) {
    // Devices, the spool and standard output are logged with a colon in their names, which keeps
    // them out of the count; a file whose name has a colon is left out too. Failed writes are
    // counted.
    if (r.kind == op_kind::write && r.target.find(':') == std::string::npos) ++n;
  }
  return n;
}

void memory_host::replace(const std::string& name, const std::string& bytes) {
  files_.at(name)->bytes = bytes;
  // The count serves as the modification time in sys_version, so a rewrite of the same length
  // still shows as a change.
  ++files_.at(name)->modified;
}

void memory_host::lock_elsewhere(const std::string& name) {
  files_.at(name)->locked_elsewhere = true;
}

// Runs at the start of a counted operation. The number is taken first, then the hook runs, and
// only then is fail_at compared, so a hook can still choose to fail the operation it was called
// for. Numbers start at 1, so a fail_at of 0 matches nothing. The record is logged whether or not
// the operation fails.
bool memory_host::next_fails(op_kind kind, const std::string& target, size_t size) {
  ++op_count;
  if (before_operation) before_operation(op_count);
  bool fails = op_count == fail_at;
  reason_ = fault_reason;  // unless the operation finds a reason of its own
  log.push_back({kind, target, size, fails});
  return fails;
}

// The descriptor number is the index in the table. Entries are not removed or reused, so a closed
// number cannot come to mean another file. Growing the table may move its entries: a pointer from
// descriptor_of must not be kept across this call.
int memory_host::add_descriptor(descriptor d) {
  d.open = true;
  descriptors_.push_back(std::move(d));
  return static_cast<int>(descriptors_.size()) - 1;
}

memory_host::descriptor* memory_host::descriptor_of(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= descriptors_.size()) return nullptr;
  descriptor& d = descriptors_[static_cast<size_t>(fd)];
  return d.open ? &d : nullptr;
}

int memory_host::sys_open_read(const char* name) {
  // Counted before the lookup, so a file that the hook adds or removes is seen by this very open.
  if (next_fails(op_kind::open_read, name, 0)) return -1;
  auto it = files_.find(name);
  if (it == files_.end()) {
    reason_ = "No such file or directory";
    return -1;
  }
  return add_descriptor({it->second, device_kind::none, name, 0, false});
}

int memory_host::sys_open_write(const char* name) {
  if (next_fails(op_kind::open_write, name, 0)) return -1;
  if (*name == '\0') {
    reason_ = "No such file or directory";
    return -1;
  }
  auto it = files_.find(name);
  if (it == files_.end()) {
    // A missing file is made empty, but an existing one keeps its bytes: writing starts over them
    // at position 0, and sys_cut takes off what is left. With 10 old bytes and 4 written, the last
    // 6 stay until the cut.
    it = files_.emplace(name, std::make_shared<file>()).first;
  } else if (it->second->read_only) {
    reason_ = "Permission denied";
    return -1;
  }
  return add_descriptor({it->second, device_kind::none, name, 0, false});
}

int memory_host::sys_open_device(device_kind kind, bool for_writing) {
  // Indexed by the value of device_kind, so the order here must follow that enumeration. The
  // closing colon is what file_writes looks for.
  static const char* const names[] = {"none:", "console:", "printer:", "aux:", "null:"};
  const char* name = names[static_cast<int>(kind)];
  if (next_fails(op_kind::open_device, name, for_writing ? 1 : 0)) return -1;
  if (devices_fail && kind != device_kind::console) return -1;
  return add_descriptor({nullptr, kind, name, 0, false});
}

int memory_host::sys_open_spool() {
  if (next_fails(op_kind::open_spool, "spool:", 0)) return -1;
  // The spool's file object is not entered in files_, so it has no name to find, list or link; its
  // descriptor alone leads to it.
  return add_descriptor({std::make_shared<file>(), device_kind::none, "spool:", 0, false});
}

bool memory_host::sys_is_stream(int fd) {
  descriptor* d = descriptor_of(fd);
  return d != nullptr && d->target != nullptr && d->target->stream;
}

int64_t memory_host::sys_read(int fd, uint8_t* buffer, size_t n) {
  descriptor* d = descriptor_of(fd);
  // next_fails stands first in the condition so that a read on a bad or broken descriptor is still
  // counted and logged, which keeps operation numbers in step.
  if (next_fails(op_kind::read, d ? d->name : "?", n) || d == nullptr || d->broken) return -1;
  // A request for one byte is not halved, since 0 would mean the end of the file. The halving
  // comes before the limit of what is left: 4096 asked becomes 2048, and a file with 100 bytes
  // left still gives all 100.
  if (next_is_short() && n > 1) n /= 2;
  if (d->target == nullptr) {
    // The console device takes from the same input, at the same position, as sys_console_read; the
    // other devices are at their end at once.
    if (d->device != device_kind::console) return 0;
    return static_cast<int64_t>(take_stdin(buffer, n));
  }
  const std::string& bytes = d->target->bytes;
  // A stream's position is its own, whoever reads it.
  uint64_t& position = d->target->stream ? d->target->consumed : d->position;
  // A seek, or a replace with fewer bytes, can leave the position past the end. This test must
  // come before the subtraction below, which would wrap.
  if (position >= bytes.size()) return 0;
  size_t left = bytes.size() - position;
  size_t part = n < left ? n : left;
  std::memcpy(buffer, bytes.data() + position, part);
  position += part;
  return static_cast<int64_t>(part);
}

int64_t memory_host::sys_write(int fd, const uint8_t* bytes, size_t n) {
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::write, d ? d->name : "?", n) || d == nullptr || d->broken) return -1;
  if (next_is_short() && n > 1) n /= 2;
  const char* text = reinterpret_cast<const char*>(bytes);
  // A device without a buffer here, such as the null device, still reports the bytes as written.
  if (d->target == nullptr) {
    if (d->device == device_kind::printer) printer_bytes.append(text, n);
    if (d->device == device_kind::aux) aux_bytes.append(text, n);
    if (d->device == device_kind::console) console_text.append(text, n);
    return static_cast<int64_t>(n);
  }
  std::string& file_bytes = d->target->bytes;
  ++d->target->modified;
  // Grows the file to reach the end of this write, filling any gap left by a seek with zero bytes.
  // A 3-byte file written at position 5 with 2 bytes becomes 7 long, with zeros at 3 and 4.
  if (file_bytes.size() < d->position + n) file_bytes.resize(d->position + n);
  file_bytes.replace(d->position, n, text, n);
  d->position += n;
  return static_cast<int64_t>(n);
}

bool memory_host::sys_reserve(int fd, uint64_t offset, uint64_t size) {
  if (!reserves_room) return false;
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::reserve, d ? d->name : "?", size) || d == nullptr) return false;
  file* f = d->target.get();
  // Room is set aside only where the offset is the file's present end. The bytes and their length
  // do not change, only the figure that reserved reports from.
  if (f == nullptr || f->special || f->stream || f->bytes.size() != offset) return false;
  f->reserved = size;
  return true;
}

void memory_host::sys_release(int fd) {
  descriptor* d = descriptor_of(fd);
  if (d != nullptr && d->target != nullptr) d->target->reserved = 0;
}

bool memory_host::sys_seek(int fd, uint64_t offset) {
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::seek, d ? d->name : "?", offset) || d == nullptr) return false;
  if (d->target != nullptr && d->target->stream) return false;  // ESPIPE
  d->position = offset;
  return true;
}

// The input is read at the given offset, and its descriptor's own position is neither used nor
// moved; the output is written at its position, which advances. A result of 0 means the offset is
// at or past the input's end.
int64_t memory_host::sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) {
  if (!copy_supported) return sys_copy_unsupported;
  descriptor* in = descriptor_of(fd_in);
  descriptor* out = descriptor_of(fd_out);
  if (next_fails(op_kind::copy, out ? out->name : "?", n)) {
    descriptor* broken = copy_fails_reading ? in : out;
    if (broken != nullptr && !copy_fault_passes) broken->broken = true;
    return sys_copy_failed;
  }
  if (out == nullptr || in == nullptr || in->broken || out->broken) return sys_copy_failed;
  // This refusal has been counted and logged, unlike the one for copy_supported, and leaves both
  // ends working, so the bytes can still go through read and write.
  if (op_count == copy_refused_at) return sys_copy_unsupported;
  if (in->target == nullptr || out->target == nullptr || in->target->stream) {
    return sys_copy_unsupported;
  }
  if (next_is_short() && n > 1) n /= 2;
  const std::string& from = in->target->bytes;
  if (offset >= from.size()) return 0;
  const size_t part = n < from.size() - offset ? n : from.size() - offset;
  // Through a copy: the two may be one file.
  const std::string bytes = from.substr(offset, part);
  std::string& to = out->target->bytes;
  ++out->target->modified;
  if (to.size() < out->position + part) to.resize(out->position + part);
  to.replace(out->position, part, bytes);
  out->position += part;
  return static_cast<int64_t>(part);
}

bool memory_host::sys_close(int fd) {
  descriptor* d = descriptor_of(fd);
  if (d == nullptr) return false;
  // The descriptor is closed and its lock let go before the operation is counted, so a close made
  // to fail still leaves the number unusable and the file free to lock. Closing a number that is
  // not open counts nothing.
  d->open = false;
  if (d->target != nullptr && d->target->lock_holder == fd) d->target->lock_holder = -1;
  return !next_fails(op_kind::close, d->name, 0);
}

bool memory_host::sys_version(int fd, file_version& v) {
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::version, d ? d->name : "?", 0) || d == nullptr || d->target == nullptr) {
    return false;
  }
  const file_identity id = identity_of(*d->target);
  // Its bytes are all there is to change here: the change time moves with
  // the modification time.
  v = {id.device, id.inode, d->target->bytes.size(), static_cast<int64_t>(d->target->modified),
       static_cast<int64_t>(d->target->modified)};
  return true;
}

host::sys_lock_result memory_host::sys_lock(int fd) {
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::lock, d ? d->name : "?", 0) || d == nullptr) {
    return sys_lock_result::failed;
  }
  if (d->target == nullptr || d->target->special) return sys_lock_result::not_a_file;
  file& f = *d->target;
  // The holder is a descriptor, and the lock belongs to the file object: a second descriptor is
  // refused even through another name of the file, while the holder may lock again.
  if (f.locked_elsewhere || (f.lock_holder >= 0 && f.lock_holder != fd)) {
    return sys_lock_result::taken;
  }
  f.lock_holder = fd;
  return sys_lock_result::locked;
}

file_identity memory_host::identity_of(const file& f) {
  // The object's address serves as the inode number: names linked to one object compare alike, and
  // two objects alive at once differ.
  return {0, reinterpret_cast<uintptr_t>(&f), !f.special};
}

bool memory_host::sys_identity(int fd, file_identity& id) {
  descriptor* d = descriptor_of(fd);
  if (d == nullptr || d->target == nullptr) return false;
  id = identity_of(*d->target);
  return true;
}

bool memory_host::sys_standard_identity(standard_stream which, file_identity& id) {
  const std::shared_ptr<file>& f = which == standard_stream::input    ? stdin_file_
                                   : which == standard_stream::output ? stdout_file_
                                                                      : stderr_file_;
  if (f == nullptr) return false;  // a pipe or a terminal: nothing to compare with
  id = identity_of(*f);
  return true;
}

bool memory_host::sys_name_identity(const char* name, file_identity& id) {
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  id = identity_of(*it->second);
  return true;
}

// Reports replacing only after making the temporary file and opening descriptors on it and on any
// older file. The other results leave the caller's descriptors and name buffer untouched.
host::replacing_open memory_host::sys_open_replacing(const char* name, int& temp_fd, int& target_fd,
                                                     char* temp_name, size_t size) {
  if (!replaces_whole) return replacing_open::in_place;
  if (next_fails(op_kind::open_replacing, name, 0)) return replacing_open::failed;
  if (*name == '\0') {
    reason_ = "No such file or directory";
    return replacing_open::failed;
  }
  const auto it = files_.find(name);
  if (it != files_.end()) {
    long names = 0;
    // Counts the names that share this object, in the way of a link count. More than one means
    // writing in place, since an exchange would leave the other names on the old bytes. This is
    // settled before the read-only test.
    for (const auto& [other, f] : files_)
      names += f == it->second;
    if (it->second->special || it->second->stream || names > 1) return replacing_open::in_place;
    if (it->second->read_only) {
      reason_ = "Permission denied";
      return replacing_open::failed;
    }
  }
  if (folder_read_only) return replacing_open::in_place;
  const std::string path(name);
  const size_t slash = path.rfind('/');
  const size_t folder = slash == std::string::npos ? 0 : slash + 1;
  char number[24];
  // The counter makes each temporary name new within this host: the first for "out/a.txt" is
  // "out/.a.txt.quireset-000001".
  std::snprintf(number, sizeof number, "%06ld", ++temporaries_made_);
  const std::string temp =
      path.substr(0, folder) + "." + path.substr(folder) + ".quireset-" + number;
  if (temp.size() + 1 > size) return replacing_open::in_place;
  std::memcpy(temp_name, temp.c_str(), temp.size() + 1);
  // Entered in files_ like any other file, so names() lists it until it is put in place or
  // dropped. Adding to a map keeps its iterators valid, so the lookup above can still be used
  // below.
  auto made = files_.emplace(temp, std::make_shared<file>()).first;
  temp_fd = add_descriptor({made->second, device_kind::none, temp, 0, false});
  target_fd =
      it == files_.end() ? -1 : add_descriptor({it->second, device_kind::none, name, 0, false});
  return replacing_open::replacing;
}

bool memory_host::sys_sync(int fd) {
  descriptor* d = descriptor_of(fd);
  return !next_fails(op_kind::sync, d ? d->name : "?", 0) && d != nullptr;
}

put_result memory_host::sys_put_in_place(const char* temp_name, const char* name,
                                         bool name_was_free, bool& exchanged) {
  exchanged = false;
  if (next_fails(op_kind::put_in_place, name, 0)) return put_result::failed;
  const auto temp = files_.find(temp_name);
  if (temp == files_.end()) {
    reason_ = "No such file or directory";
    return put_result::failed;
  }
  const auto there = files_.find(name);
  if (name_was_free && there != files_.end()) return put_result::name_taken;
  if (there != files_.end()) {
    // The names trade objects and open descriptors stay with theirs: the one on the temporary file
    // now writes what name holds, and the older file waits under the temporary name for
    // sys_take_back or sys_drop_temporary.
    std::swap(temp->second, there->second);
    exchanged = true;
    return put_result::done;
  }
  files_[name] = temp->second;
  files_.erase(temp);
  return put_result::done;
}

// Undoes sys_put_in_place and must be given the exchanged flag that call set: a second swap
// reverses the first, while a plain rename is reversed by moving the object back. It is not
// counted, so fail_at cannot reach it.
bool memory_host::sys_take_back(const char* temp_name, const char* name, bool exchanged) {
  const auto there = files_.find(name);
  if (there == files_.end()) return false;
  if (exchanged) {
    const auto temp = files_.find(temp_name);
    if (temp == files_.end()) return false;
    std::swap(temp->second, there->second);
    return true;
  }
  files_[temp_name] = there->second;
  files_.erase(name);
  return true;
}

void memory_host::sys_drop_temporary(const char* temp_name, bool remove) {
  // No separate list of temporaries is kept here, so without remove there is nothing to do.
  if (remove) files_.erase(temp_name);
}

bool memory_host::sys_remove(const char* name) {
  if (next_fails(op_kind::remove, name, 0)) return false;
  // Takes away the name alone; links and open descriptors keep the object and its bytes.
  return files_.erase(name) > 0;
}

host::cut_result memory_host::sys_cut(int fd) {
  descriptor* d = descriptor_of(fd);
  if (next_fails(op_kind::cut, d ? d->name : "?", d ? d->position : 0) || d == nullptr) {
    return cut_result::failed;
  }
  if (d->target == nullptr || d->target->special) return cut_result::cannot_cut;
  // The new length is the descriptor's position, and a file is only ever shortened: at position 4
  // a 10-byte file becomes 4 long, while a 3-byte file stays as it is and its change count does
  // not move.
  if (d->target->bytes.size() > d->position) {
    d->target->bytes.resize(d->position);
    ++d->target->modified;
  }
  return cut_result::cut;
}

int64_t memory_host::sys_console_write(const char* bytes, size_t n) {
  if (console_ops) {
    if (next_fails(op_kind::console_write, "stdout:", n)) return -1;
    // This write has been counted and logged as not failed, but leaves before any text is taken,
    // so the caller has all n bytes still to write.
    if (op_count == console_again_at) return sys_console_again;
    if (next_is_short() && n > 1) n /= 2;
  }
  console_text.append(bytes, n);
  if (stdout_file_ != nullptr) {
    std::string& to = stdout_file_->bytes;
    ++stdout_file_->modified;
    if (to.size() < stdout_position_ + n) to.resize(stdout_position_ + n);
    to.replace(stdout_position_, n, bytes, n);
    stdout_position_ += n;
  }
  return static_cast<int64_t>(n);
}

bool memory_host::sys_console_wait() {
  ++console_waits;
  return true;
}

size_t memory_host::take_stdin(uint8_t* buffer, size_t n) {
  // The bound file, even when empty, takes the place of stdin_bytes. One position serves both
  // console reads and the console device, so bytes taken by one are gone for the other.
  const std::string& from = stdin_file_ != nullptr ? stdin_file_->bytes : stdin_bytes;
  if (stdin_position_ >= from.size()) return 0;
  size_t left = from.size() - stdin_position_;
  size_t part = n < left ? n : left;
  std::memcpy(buffer, from.data() + stdin_position_, part);
  stdin_position_ += part;
  return part;
}

int64_t memory_host::sys_console_read(uint8_t* buffer, size_t n) {
  if (next_fails(op_kind::console_read, "stdin:", n)) return -1;
  return static_cast<int64_t>(take_stdin(buffer, n));
}

void memory_host::sys_exit(int status) {
  exit_status = status;
  throw run_ended{status};
}

bool memory_host::sys_is_terminal(stream which) {
  switch (which) {
    case stream::input:
      return input_terminal;
    case stream::output:
      return output_terminal;
    case stream::error:
      return error_terminal;
  }
  return false;
}

uint64_t memory_host::sys_clock_ms() {
  // Gives the time before the step: with clock 100 and clock_step 5, successive readings are 100,
  // 105 and 110.
  const uint64_t now = clock;
  clock += clock_step;
  return now;
}

bool memory_host::sys_full_path(const char* name, char* out, size_t size) {
  // Only a name in files_ has a full path, and the path is joined without tidying. In
  // "/home/user", "a.txt" gives 16 characters and needs a size of 17 for the closing zero byte.
  if (!exists(name)) return false;
  const std::string full = name[0] == '/' ? std::string(name) : folder + "/" + name;
  if (full.size() + 1 > size) return false;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

}  // namespace quireset
