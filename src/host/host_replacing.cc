// Outputs replaced whole: written to a temporary file beside the name,
// put in place over it once the run has succeeded (a pair both or neither),
// dropped otherwise.
#include "host/host.h"

#include <cstdio>

namespace quireset {

file_handle host::open_replacing(const char* name) {
  int slot = 0;
  while (slot < max_files && replacements_[slot].in_use)
    ++slot;
  if (slot == max_files) return 0;  // no more than the files a host holds open
  replacement& r = replacements_[slot];
  int temp_fd = -1;
  int target_fd = -1;
  switch (sys_open_replacing(name, temp_fd, target_fd, r.temp_name, sizeof r.temp_name)) {
    case replacing_open::in_place:
      return open_write(name);
    case replacing_open::failed:
      note_failure(name);
      return 0;
    case replacing_open::replacing:
      break;
  }
  const file_handle h = take_slot({.name = name, .fd = temp_fd, .writing = true});
  r.in_use = true;
  r.kept_aside = false;
  r.placed = false;
  r.exchanged = false;
  r.target_fd = target_fd;
  r.order = ++replacements_opened_;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  if (h == 0) {
    sys_close(temp_fd);
    drop_replacement(r);
    return 0;
  }
  files_[h - 1].replacing = slot;
  return h;
}

void host::drop_replacement(replacement& r) {
  // One placed and not taken back is the name's file now: only forgotten.
  sys_drop_temporary(r.temp_name, !r.placed || r.exchanged);
  if (r.target_fd >= 0) sys_close(r.target_fd);
  r.in_use = false;
}

void host::abandon(file_handle h) {
  open_file* f = file_of(h);
  if (f == nullptr) return;
  if (f->replacing < 0) {
    close(h);
    return;
  }
  sys_close(f->fd);
  f->in_use = false;
  if (last_written_ == f) last_written_ = nullptr;
  drop_replacement(replacements_[f->replacing]);
}

put_result host::put_in_place(const char*& failed_name) {
  // In the order they were opened: side A before side B.
  replacement* order[max_files] = {};
  int count = 0;
  for (replacement& r : replacements_) {
    if (!r.in_use || !r.kept_aside) continue;
    int at = count++;
    while (at > 0 && order[at - 1]->order > r.order) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = &r;
  }
  for (int i = 0; i < count; ++i) {
    replacement& r = *order[i];
    const put_result put = sys_put_in_place(r.temp_name, r.name, r.target_fd < 0, r.exchanged);
    if (put == put_result::done) {
      r.placed = true;
      continue;
    }
    if (put == put_result::failed) note_failure(r.name);
    failed_name = r.name;
    // Both or neither: the ones placed go back, last first.
    // One renamed over an older file (no exchange) stays: taking it back
    // would leave its name with nothing.
    for (int j = i - 1; j >= 0; --j) {
      replacement& back = *order[j];
      if ((back.exchanged || back.target_fd < 0) &&
          sys_take_back(back.temp_name, back.name, back.exchanged)) {
        back.placed = false;
      }
    }
    return put;
  }
  // In place for good: an older file exchanged out goes, and the locks go
  // once every name is in place.
  for (int i = 0; i < count; ++i) {
    replacement& r = *order[i];
    sys_drop_temporary(r.temp_name, r.exchanged);
    if (r.target_fd >= 0) sys_close(r.target_fd);
    r.in_use = false;
    r.kept_aside = false;
    r.placed = false;
  }
  return put_result::done;
}

}  // namespace quireset
