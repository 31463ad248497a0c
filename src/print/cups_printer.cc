#include "print/cups_printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quireset {

namespace {

// The print library is loaded when the first job starts: linked in, it and
// the libraries it needs would be most of the resident memory of every run,
// printing or not.
struct cups_library {
  bool tried;
  bool loaded;
  decltype(&::cupsCancelJob2) cupsCancelJob2;
  decltype(&::cupsCreateJob) cupsCreateJob;
  decltype(&::cupsEncryption) cupsEncryption;
  decltype(&::cupsFinishDocument) cupsFinishDocument;
  decltype(&::cupsFreeDests) cupsFreeDests;
  decltype(&::cupsGetDests2) cupsGetDests2;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest;
  decltype(&::cupsLastError) cupsLastError;
  decltype(&::cupsLastErrorString) cupsLastErrorString;
  decltype(&::cupsServer) cupsServer;
  decltype(&::cupsStartDocument) cupsStartDocument;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;
  decltype(&::httpClose) httpClose;
  decltype(&::httpConnect2) httpConnect2;
  decltype(&::httpStatus) httpStatus;
  decltype(&::ippErrorString) ippErrorString;
  decltype(&::ippPort) ippPort;
};

cups_library lib = {};

template <typename F>
bool get(F& function, const char* name, void* library) {
  void* found = ::dlsym(library, name);
  std::memcpy(&function, &found, sizeof found);
  return found != nullptr;
}

bool load_library() {
  if (lib.tried) return lib.loaded;
  lib.tried = true;
  void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  lib.loaded =
      get(lib.cupsCancelJob2, "cupsCancelJob2", library) &&
      get(lib.cupsCreateJob, "cupsCreateJob", library) &&
      get(lib.cupsEncryption, "cupsEncryption", library) &&
      get(lib.cupsFinishDocument, "cupsFinishDocument", library) &&
      get(lib.cupsFreeDests, "cupsFreeDests", library) &&
      get(lib.cupsGetDests2, "cupsGetDests2", library) &&
      get(lib.cupsGetNamedDest, "cupsGetNamedDest", library) &&
      get(lib.cupsLastError, "cupsLastError", library) &&
      get(lib.cupsLastErrorString, "cupsLastErrorString", library) &&
      get(lib.cupsServer, "cupsServer", library) &&
      get(lib.cupsStartDocument, "cupsStartDocument", library) &&
      get(lib.cupsWriteRequestData, "cupsWriteRequestData", library) &&
      get(lib.httpClose, "httpClose", library) && get(lib.httpConnect2, "httpConnect2", library) &&
      get(lib.httpStatus, "httpStatus", library) &&
      get(lib.ippErrorString, "ippErrorString", library) && get(lib.ippPort, "ippPort", library);
  return lib.loaded;
}

struct print_job {
  http_t* http;       // the connection to the print server
  cups_dest_t* dest;  // owned: freed when the job ends
  int job_id;
  int fd;  // stands for the job; -1 when there is none
  bool failed;
  bool finished;  // the document's request is ended
  bool has_error;
  char error[512];
};

print_job job = {nullptr, nullptr, 0, -1, false, false, false, {}};

// When the connection itself broke there is no answer from the server, and
// the library's text is whatever errno held at the moment: "Success" or
// "Broken pipe" from one run to the next.
bool connection_broke(const char* text) {
  if (lib.cupsLastError() != IPP_STATUS_ERROR_INTERNAL) return false;
  const int unanswered[] = {0, EPIPE, ECONNRESET};
  for (int e : unanswered)
    if (std::strcmp(text, std::strerror(e)) == 0) return true;
  return false;
}

// Keeps the server's own words for the user. The library's text outlives
// no other call, so it is copied.
void note_error() {
  const char* text = lib.cupsLastErrorString();
  if (text == nullptr || text[0] == '\0') text = lib.ippErrorString(lib.cupsLastError());
  if (connection_broke(text)) text = "The connection to the print server broke.";
  std::snprintf(job.error, sizeof job.error, "%s", text);
  job.has_error = true;
}

void release() {
  if (job.http != nullptr) lib.httpClose(job.http);
  job.http = nullptr;
  if (job.dest != nullptr) lib.cupsFreeDests(1, job.dest);
  job.dest = nullptr;
  if (job.fd >= 0) ::close(job.fd);
  job.fd = -1;
  job.job_id = 0;
  job.failed = false;
  job.finished = false;
}

bool accepted(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

}  // namespace

int start_print_job(const char* title) {
  job.has_error = false;
  if (!load_library()) {
    std::snprintf(job.error, sizeof job.error, "%s",
                  "The print library (libcups2) cannot be loaded: install it to print.");
    job.has_error = true;
    return -1;
  }
  if (job.fd >= 0) {
    std::snprintf(job.error, sizeof job.error, "%s", "Only one print job at a time.");
    job.has_error = true;
    return -1;
  }
  if (title != nullptr && title[0] == '\0') title = nullptr;  // the server names it

  // Connecting first tells "no server" apart from "no printer": asked for
  // a destination with no server there, the library blames the destination.
  const char* server = lib.cupsServer();
  job.http = lib.httpConnect2(server, lib.ippPort(), nullptr, AF_UNSPEC, lib.cupsEncryption(), 1,
                              30000, nullptr);
  if (job.http == nullptr) {
    // The library's reason here is a generic "Host is down" whatever the
    // cause, so it is left out. A local socket is a path; a network server
    // needs its port to be found.
    if (server[0] == '/') {
      std::snprintf(job.error, sizeof job.error, "Cannot reach the print server at %s.", server);
    } else {
      std::snprintf(job.error, sizeof job.error, "Cannot reach the print server at %s:%d.", server,
                    lib.ippPort());
    }
    const size_t used = std::strlen(job.error);
    std::snprintf(job.error + used, sizeof job.error - used, "%s",
                  "\nIs the print service (CUPS) installed and running?");
    job.has_error = true;
    return -1;
  }
  job.dest = lib.cupsGetNamedDest(job.http, nullptr, nullptr);
  if (job.dest == nullptr) {
    note_error();
    // The server's text names the problem but not the cure, which depends on
    // whether there is any printer to choose.
    cups_dest_t* all = nullptr;
    const int known = lib.cupsGetDests2(job.http, &all);
    lib.cupsFreeDests(known, all);
    const size_t used = std::strlen(job.error);
    std::snprintf(job.error + used, sizeof job.error - used, "%s",
                  known > 0 ? "\nPick one of the printers that lpstat -p lists: lpoptions -d NAME, "
                              "or set LPDEST=NAME."
                            : "\nNo printer is set up yet: add one (the system's printer settings, "
                              "or lpadmin), then choose it with lpoptions -d NAME.");
    release();
    return -1;
  }
  job.job_id =
      lib.cupsCreateJob(job.http, job.dest->name, title, job.dest->num_options, job.dest->options);
  if (job.job_id <= 0) {
    note_error();
    release();
    return -1;
  }
  if (lib.cupsStartDocument(job.http, job.dest->name, job.job_id, title, CUPS_FORMAT_TEXT, 1) !=
      HTTP_STATUS_CONTINUE) {
    note_error();
    lib.cupsCancelJob2(job.http, job.dest->name, job.job_id, 0);
    release();
    return -1;
  }
  job.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (job.fd < 0) {
    lib.cupsFinishDocument(job.http, job.dest->name);
    lib.cupsCancelJob2(job.http, job.dest->name, job.job_id, 0);
    release();
    return -1;
  }
  return job.fd;
}

bool is_print_job(int fd) {
  return fd >= 0 && fd == job.fd;
}

int64_t write_print_job(const uint8_t* bytes, size_t n) {
  if (job.fd < 0 || job.failed) return -1;
  const http_status_t status =
      lib.cupsWriteRequestData(job.http, reinterpret_cast<const char*>(bytes), n);
  if (status != HTTP_STATUS_CONTINUE) {
    job.failed = true;
    // The reason is in the server's answer, which comes only once the
    // request is ended; the library says nothing about the broken stream
    // itself.
    const ipp_status_t answer = lib.cupsFinishDocument(job.http, job.dest->name);
    job.finished = true;
    if (!accepted(answer)) {
      note_error();
    } else {
      std::snprintf(job.error, sizeof job.error, "The print server answered: %s.",
                    lib.httpStatus(status));
      job.has_error = true;
    }
    return -1;
  }
  return static_cast<int64_t>(n);
}

bool end_print_job() {
  if (job.fd < 0) return false;
  bool ok = !job.failed;
  // The document is ended either way: the server answers the request only
  // then, and a refusal comes with that answer.
  if (!job.finished && !accepted(lib.cupsFinishDocument(job.http, job.dest->name))) {
    if (ok) note_error();
    ok = false;
  }
  if (!ok) lib.cupsCancelJob2(job.http, job.dest->name, job.job_id, 0);
  release();
  return ok;
}

const char* print_job_error() {
  return job.has_error ? job.error : nullptr;
}

}  // namespace quireset
