// The Linux side of outputs replaced whole: the temporary file beside the
// name, its rename into place (exchanged with an older file, so that it can
// be taken back), and its removal when a signal ends the process.
#include "host/linux_host.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

namespace quireset {

namespace {

// The temporary files of outputs replaced whole that are not in place yet,
// for the step that removes them when a signal ends the process (and at
// the exit, for any the run did not remove itself).
struct temporary_file {
  volatile sig_atomic_t used;
  char name[4096 + 64];
};
temporary_file temporaries[8];

void remove_temporaries() {
  for (temporary_file& t : temporaries) {
    if (t.used == 0) continue;
    ::unlink(t.name);
    t.used = 0;
  }
}

void remove_temporaries_on_signal(signals::moment when) {
  if (when == signals::moment::ending) remove_temporaries();
}

constexpr signals::restore_step temporary_step{remove_temporaries_on_signal, remove_temporaries};

bool note_temporary(const char* name) {
  for (temporary_file& t : temporaries) {
    if (t.used != 0) continue;
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.used = 1;
    signals::set_restore(signals::place::temporary, &temporary_step);
    return true;
  }
  return false;
}

// Forgets a temporary file, removing it first when asked.
void forget_temporary(const char* name, bool remove) {
  for (temporary_file& t : temporaries) {
    if (t.used == 0 || std::strcmp(t.name, name) != 0) continue;
    if (remove) ::unlink(t.name);
    t.used = 0;
  }
}

// Where the temporary file for name goes: ".NAME.quireset-XXXXXX" in
// name's folder, the name cut where the whole would not fit a folder
// entry. False when the path does not fit out.
bool temporary_name_for(const char* name, char* out, size_t size) {
  static constexpr char ending[] = ".quireset-XXXXXX";
  const char* slash = std::strrchr(name, '/');
  const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  const char* base = name + folder;
  size_t base_length = std::strlen(base);
  const size_t room = NAME_MAX - 1 - (sizeof ending - 1);  // the leading full stop, the ending
  if (base_length > room) base_length = room;
  if (folder + 1 + base_length + sizeof ending > size) return false;
  std::memcpy(out, name, folder);
  out[folder] = '.';
  std::memcpy(out + folder + 1, base, base_length);
  std::memcpy(out + folder + 1 + base_length, ending, sizeof ending);
  return true;
}

// Hands a folder's entries to the disk, so that a rename in it survives a
// power cut; a folder that cannot be flushed so is left as it is.
void sync_folder_of(const char* name) {
  char folder[4096];
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::memcpy(folder, ".", 2);
  } else {
    const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    if (length >= sizeof folder) return;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
  }
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

host::replacing_open linux_host::sys_open_replacing(const char* name, int& temp_fd, int& target_fd,
                                                    char* temp_name, size_t size) {
  struct stat st {};
  const bool exists = ::lstat(name, &st) == 0;
  // What the open in place says is as good a reason as any for a name that
  // cannot be looked at.
  if (!exists && errno != ENOENT) return replacing_open::in_place;
  // A device, a FIFO, a symbolic link or a file of more than one name is
  // written in place: a rename would put a file in the place of the link.
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) return replacing_open::in_place;
  int target = -1;
  mode_t mode = 0;
  if (exists) {
    // Opened for writing, as an output written in place is, so that a file
    // the user may not write is refused as it always was.
    target = ::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (target < 0) return replacing_open::failed;
    struct stat now {};
    if (::fstat(target, &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1) {
      ::close(target);
      return replacing_open::in_place;  // changed under us: as any other such file
    }
    st = now;
    mode = st.st_mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (!temporary_name_for(name, temp_name, size)) {
    if (target >= 0) ::close(target);
    return replacing_open::in_place;
  }
  const int fd = ::mkostemp(temp_name, O_CLOEXEC);
  if (fd < 0) {
    const int made_errno = errno;
    if (target >= 0) ::close(target);
    errno = made_errno;
    // A folder that takes no new file (no right to write it, a read-only
    // file system, a name too long for it) leaves the file to be written
    // in place, as it always was; a full disk fails here, before a byte.
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG) {
      return replacing_open::in_place;
    }
    return replacing_open::failed;
  }
  if (!note_temporary(temp_name)) {
    ::unlink(temp_name);
    ::close(fd);
    if (target >= 0) ::close(target);
    errno = EMFILE;
    return replacing_open::failed;
  }
  // The older file's mode, and its owner and group where this process may
  // give them (a file of another user becomes this user's otherwise).
  if (exists && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not this process's to give: the group alone, where it is one of ours.
    const bool group_given = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
    (void)group_given;
  }
  if (::fchmod(fd, mode) != 0) {
    const int mode_errno = errno;
    forget_temporary(temp_name, true);
    ::close(fd);
    if (target >= 0) ::close(target);
    errno = mode_errno;
    return replacing_open::failed;
  }
  temp_fd = fd;
  target_fd = target;
  return replacing_open::replacing;
}

bool linux_host::sys_sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

put_result linux_host::sys_put_in_place(const char* temp_name, const char* name, bool name_was_free,
                                        bool& exchanged) {
  exchanged = false;
  if (name_was_free) {
    // The name named nothing at the open, so nothing held its lock: another
    // run that took it meanwhile keeps it.
    if (::renameat2(AT_FDCWD, temp_name, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
      sync_folder_of(name);
      return put_result::done;
    }
    if (errno == EEXIST) return put_result::name_taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return put_result::failed;
    // A file system without the flag: a second name that cannot replace
    // anything, then the temporary one goes.
    if (::link(temp_name, name) == 0) {
      ::unlink(temp_name);
      sync_folder_of(name);
      return put_result::done;
    }
    if (errno == EEXIST) return put_result::name_taken;
  } else {
    // Exchanged, so that the older file can still come back if the other
    // side of a pair cannot be put in place.
    if (::renameat2(AT_FDCWD, temp_name, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
      exchanged = true;
      sync_folder_of(name);
      return put_result::done;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != ENOENT) {
      return put_result::failed;
    }
  }
  if (::rename(temp_name, name) != 0) return put_result::failed;
  sync_folder_of(name);
  return put_result::done;
}

bool linux_host::sys_take_back(const char* temp_name, const char* name, bool exchanged) {
  const bool back = exchanged
                        ? ::renameat2(AT_FDCWD, temp_name, AT_FDCWD, name, RENAME_EXCHANGE) == 0
                        : ::rename(name, temp_name) == 0;
  if (back) sync_folder_of(name);
  return back;
}

void linux_host::sys_drop_temporary(const char* temp_name, bool remove) {
  forget_temporary(temp_name, remove);
}

}  // namespace quireset
