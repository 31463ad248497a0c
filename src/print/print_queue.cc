/*
 * Sets up and removes print queues whose device is a quireset: URI, and gives the backend that
 * serves them its requests to the server and its record of side B jobs. Requests go through the
 * function table lib, so load_print_library must have succeeded before the helpers here build or
 * send one. The queue commands read what the server holds under a name before they change it, and
 * touch only a queue whose device is their own. backend_server keeps one connection between
 * requests, opened at the first and again after a lost answer. side_b_record holds its file locked
 * from open until save or destruction, so that reading, changing and writing back is one step for
 * other processes.
 */
#include "print/print_queue.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/standard_error.h"
#include "print/print_library.h"
#include "print/server_wait.h"

namespace quireset::print_queue {

namespace {

// The attribute lets the compiler check the arguments of each call against its format; it stands
// on a declaration of its own because GCC does not take it on a definition.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  standard_error::vsay(standard_error::process(), format, arguments);
  va_end(arguments);
}

// Successful IPP statuses are the lowest codes, up to this one, so an answer that ignored or
// substituted some attributes also counts as accepted.
bool accepted(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The server's words for the last request.
const char* server_words() {
  const char* text = lib.cupsLastErrorString();
  // With no text from the server, the standard words for the status code stand in. Both describe
  // the latest request, so this has to be called before another one is made.
  if (text == nullptr || text[0] == '\0') text = lib.ippErrorString(lib.cupsLastError());
  return text;
}

// The server as messages name it: a socket path as it is, since it has no port, and a host with
// its port, as in localhost:631. The buffer is static, so the text lasts until the next call.
const char* server_shown() {
  static char name[300];
  const char* server = lib.cupsServer();
  if (server[0] == '/') {
    std::snprintf(name, sizeof name, "%s", server);
  } else {
    std::snprintf(name, sizeof name, "%s:%d", server, lib.ippPort());
  }
  return name;
}

// The scheme and host are fixed: the connection a request is sent on decides which server gets it,
// and the path names the queue.
void printer_uri(const char* name, char* uri, size_t size) {
  std::snprintf(uri, size, "ipp://localhost/printers/%s", name);
}

// The device of a queue for the printer: its name with every byte that a
// URI's path may not hold as it is in %XX.
void device_uri(const char* printer, char* uri, size_t size) {
  size_t used = static_cast<size_t>(std::snprintf(uri, size, "quireset:/"));
  // Room for four bytes is asked for before each step, three for an escape such as %2B and one for
  // the terminating null. The printer hp+1 becomes quireset:/hp%2B1.
  for (const char* p = printer; *p != '\0' && used + 4 < size; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    used += static_cast<size_t>(plain ? std::snprintf(uri + used, size - used, "%c", c)
                                      : std::snprintf(uri + used, size - used, "%%%02X", c));
  }
}

// Starts a request about a queue with the two attributes that name its target and its user. The
// user is read from cupsUser at this moment, which is how the name set in backend_server::start
// reaches the requests. Sending the request frees it; one that is not sent has to be deleted.
ipp_t* new_request(ipp_op_t operation, const char* printer) {
  ipp_t* request = lib.ippNewRequest(operation);
  char uri[300];
  printer_uri(printer, uri, sizeof uri);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   lib.cupsUser());
  return request;
}

// A request about one job of the server's, by its id.
ipp_t* new_job_request(ipp_op_t operation, int id) {
  ipp_t* request = lib.ippNewRequest(operation);
  char uri[64];
  std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   lib.cupsUser());
  return request;
}

// The first value of an attribute, or an empty string when it is absent or not text, so callers
// can compare and print without a null check. The text belongs to the answer and must be used or
// copied before the answer is deleted.
const char* text_of(ipp_t* answer, const char* name) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  const char* value = a == nullptr ? nullptr : lib.ippGetString(a, 0, nullptr);
  return value == nullptr ? "" : value;
}

// The caller chooses the value for an absent attribute, so that it can be told from a number the
// server gave.
int integer_of(ipp_t* answer, const char* name, int absent) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  return a == nullptr ? absent : lib.ippGetInteger(a, 0);
}

// What the server holds of a queue, null when it has none of the name
// (the server's words are then the last error's).
ipp_t* queue_attributes(http_t* http, const char* name) {
  ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
  static const char* const wanted[] = {
      "device-uri",    "printer-is-shared",     "printer-location",
      "printer-state", "printer-state-message", "printer-is-accepting-jobs",
      "media-default"};
  // The count has to match the array above: 7 names here.
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 7, nullptr,
                    wanted);
  ipp_t* answer = lib.cupsDoRequest(http, request, "/");
  // An answer with an error status still has to be freed; the status stays readable afterwards for
  // server_words. An answer that is returned belongs to the caller.
  if (answer != nullptr && !accepted(lib.cupsLastError())) {
    lib.ippDelete(answer);
    answer = nullptr;
  }
  return answer;
}

// Compares the scheme with its colon, 9 characters. A queue that reports no device gives an empty
// string and so is not ours.
bool is_ours(ipp_t* queue) {
  return std::strncmp(text_of(queue, "device-uri"), "quireset:", 9) == 0;
}

http_t* connect_or_say() {
  // Loading comes first because both the connection and server_shown in the message below need the
  // library's functions. The caller closes the connection it gets.
  if (!load_print_library()) {
    say("the print library (libcups2) cannot be loaded: install it to set up a queue.");
    return nullptr;
  }
  http_t* http = server_wait::connect();
  if (http == nullptr) say("cannot reach the print server at %s.", server_shown());
  return http;
}

bool name_ok_or_say(const char* name, const char* what) {
  if (printer_name_ok(name)) return true;
  say("%s is no queue name: 1 to 127 printable characters, none of them a space, /, #, \\, ?, "
      "' or \".",
      what);
  return false;
}

// The paper size of the description for the printer's default medium,
// among the sizes it offers; A4, its own default, for any other.
const char* paper_size_for(const char* medium) {
  // Only the start is compared because the size follows the name: na_letter_8.5x11in gives Letter,
  // while iso_a3_297x420mm or an empty string gives A4. The results are literals, so they outlive
  // the answer the medium came from.
  if (std::strncmp(medium, "na_letter_", 10) == 0) return "Letter";
  if (std::strncmp(medium, "na_legal_", 9) == 0) return "Legal";
  return "A4";
}

// The description with the paper size as its default, in a temporary file
// whose name goes to path; false when it cannot be made. Texts and images
// are set on that size, and a page of it goes through unscaled.
bool description_with_size(const char* description_file, const char* size_name, char* path,
                           size_t size) {
  // An absolute TMPDIR is used, else /tmp. path holds the template first, and mkostemp then writes
  // the real name over its X characters.
  const char* folder = std::getenv("TMPDIR");
  std::snprintf(path, size, "%s/quireset-ppd-XXXXXX",
                folder != nullptr && folder[0] == '/' ? folder : "/tmp");
  const int in = ::open(description_file, O_RDONLY | O_CLOEXEC);
  // The temporary file is made only once the description is open, so a description that cannot be
  // opened leaves no file behind.
  const int out = in < 0 ? -1 : ::mkostemp(path, O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  char text[16 * 1024];
  size_t used = 0;
  for (ssize_t got; ok && (got = ::read(in, text + used, sizeof text - 1 - used)) > 0;)
    used += static_cast<size_t>(got);
  text[used] = '\0';
  // The buffer takes at most 16383 bytes of text. A file that fills it may have been cut short, so
  // it is refused rather than copied in part.
  if (ok && used >= sizeof text - 1) ok = false;  // not the description shipped
  // The four defaults have to name the same size, so all are rewritten. The colon and space at the
  // end keep a key from matching a longer keyword.
  static const char* const keys[] = {"*DefaultPageSize: ", "*DefaultPageRegion: ",
                                     "*DefaultImageableArea: ", "*DefaultPaperDimension: "};
  for (const char* line = text; ok && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    // The length includes the line feed, so that lines are copied byte for byte and the next one
    // starts right after; a last line without one runs to the end of the text.
    const size_t length = end == nullptr ? std::strlen(line) : static_cast<size_t>(end - line) + 1;
    bool replaced = false;
    for (const char* key : keys) {
      if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
      char changed[128];
      // With Letter, the line "*DefaultPageSize: A4" becomes "*DefaultPageSize: Letter"; the rest
      // of the old line is dropped with its value.
      const int n = std::snprintf(changed, sizeof changed, "%s%s\n", key, size_name);
      ok = ::write(out, changed, static_cast<size_t>(n)) == n;
      replaced = true;
    }
    if (!replaced) ok = ok && ::write(out, line, length) == static_cast<ssize_t>(length);
    line += length;
  }
  if (in >= 0) ::close(in);
  // A write error may be reported only at close, so its result counts too.
  if (out >= 0 && ::close(out) != 0) ok = false;
  // The caller unlinks the file only after success, so a failed one has to be removed here.
  if (!ok && out >= 0) ::unlink(path);
  return ok;
}

}  // namespace

bool printer_name_ok(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length > 127) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    // Taken as unsigned, bytes of 128 and above are not negative: they fall under the test for 127
    // and up, which refuses DEL and all non-ASCII text.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c >= 127 || std::strchr("/#\\?'\"", c) != nullptr) return false;
  }
  return true;
}

void find_description(char* path, size_t size) {
  char program[4096];
  // readlink does not end the text with a null, hence the byte kept free and the terminator
  // written below; a failure gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  program[n > 0 ? n : 0] = '\0';
  char* slash = std::strrchr(program, '/');
  // The slash itself stays, so the names below are appended without one: /opt/q/bin/quireset gives
  // /opt/q/bin/quireset.ppd.
  if (slash != nullptr) slash[1] = '\0';
  std::snprintf(path, size, "%squireset.ppd", program);
  if (::access(path, F_OK) == 0) return;
  // This second path is not tested here; add_queue checks that the description can be read before
  // it uses it.
  std::snprintf(path, size, "%s%s", program, QUIRESET_DESCRIPTION_PATH);
}

// Checks what can be judged locally first, then asks the server about the printer and about the
// queue's name, and sends the change only when both allow it. The status stays 1 until the server
// has accepted the request, and every way out after connecting passes the same cleanup.
int add_queue(const char* printer, const char* name, const char* description_file) {
  if (!name_ok_or_say(printer, "the printer's name")) return 1;
  char own_name[160];
  if (name == nullptr) {
    // The ending adds 10 characters, so a printer name of up to 117 gives a name within the limit
    // of 127; a longer one is turned down by the check below and needs a NAME given.
    std::snprintf(own_name, sizeof own_name, "%s-two-sided", printer);
    name = own_name;
  }
  if (!name_ok_or_say(name, "the queue's name")) return 1;
  // Without this test the request could be aimed at the printer's own queue and replace its
  // device.
  if (std::strcmp(name, printer) == 0) {
    say("the queue cannot be the printer %s itself: name another queue.", printer);
    return 1;
  }
  if (::access(description_file, R_OK) != 0) {
    say("the queue's description %s cannot be read: %s (is quireset installed whole?).",
        description_file, std::strerror(errno));
    return 1;
  }
  http_t* http = connect_or_say();
  if (http == nullptr) return 1;
  int status = 1;
  ipp_t* target = queue_attributes(http, printer);
  // Asked for only when the target is a printer that can be used. Null afterwards means the name
  // is added; a queue of ours means it is set up again.
  ipp_t* existing = nullptr;
  if (target == nullptr) {
    say("no queue added: the print server at %s has no printer %s (%s).", server_shown(), printer,
        server_words());
  } else if (is_ours(target)) {
    say("no queue added: %s is itself a two-sided queue of quireset's (its device is %s); name "
        "the printer it prints on.",
        printer, text_of(target, "device-uri"));
  } else if ((existing = queue_attributes(http, name)) != nullptr && !is_ours(existing)) {
    say("no queue added: the print server at %s has a queue %s already, whose device is %s; "
        "name another.",
        server_shown(), name, text_of(existing, "device-uri"));
  } else {
    // Large enough for the longest name with every byte escaped: 10 characters of scheme and
    // slash, 127 times 3, and the null make 392.
    char uri[400];
    device_uri(printer, uri, sizeof uri);
    char info[300];
    std::snprintf(info, sizeof info, "%s, two-sided (quireset)", printer);
    // The same operation creates a queue or modifies an existing one, so running the command again
    // brings a queue of ours back to these settings.
    ipp_t* request = new_request(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name);
    lib.ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri);
    lib.ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, info);
    lib.ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr,
                     text_of(target, "printer-location"));
    // Shared as the printer is: whoever may print on it may print both
    // sides.
    ipp_attribute_t* shared = lib.ippFindAttribute(target, "printer-is-shared", IPP_TAG_BOOLEAN);
    // A printer that does not say whether it is shared gives a queue that is not.
    lib.ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared",
                      shared != nullptr && lib.ippGetBoolean(shared, 0) != 0);
    // A document that cannot be printed ends its own job; it never stops
    // the queue for the jobs after it.
    lib.ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr,
                     "abort-job");
    // Two values, for the sheet before a job and the one after it: a banner page would come
    // between the pages of the two sides.
    static const char* const no_sheets[] = {"none", "none"};
    lib.ippAddStrings(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "job-sheets-default", 2, nullptr,
                      no_sheets);
    // Idle and accepting together make the queue take and process jobs at once; a queue set up
    // again after it was stopped is started by this as well.
    lib.ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    lib.ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    // Paper of the printer's size: a page of it goes through unscaled.
    const char* paper = paper_size_for(text_of(target, "media-default"));
    char sized[4096];
    // The order matters: for A4 no temporary file is made, and sized is then neither read nor
    // unlinked.
    const bool own_size = std::strcmp(paper, "A4") != 0 &&
                          description_with_size(description_file, paper, sized, sizeof sized);
    // When the changed copy could not be made, the description goes out as it is, and the message
    // must then name its size, A4.
    if (!own_size) paper = "A4";
    ipp_t* answer =
        lib.cupsDoFileRequest(http, request, "/admin/", own_size ? sized : description_file);
    // The request has sent the file's contents by now, so the temporary copy can go whether or not
    // the server accepted them.
    if (own_size) ::unlink(sized);
    if (answer != nullptr) lib.ippDelete(answer);
    // The status decides, not the presence of an answer, since a refusal can come with one.
    if (accepted(lib.cupsLastError())) {
      say("%s the queue %s on the print server at %s: its device is %s, its paper %s, so that "
          "what is printed on it prints on %s two-sided, side A at once and side B held until "
          "side A's pile is back in the tray (lp -d %s FILE, or Print in any program).",
          existing != nullptr ? "set up again" : "added", name, server_shown(), uri, paper, printer,
          name);
      status = 0;
    } else {
      say("no queue added: the print server at %s answered: %s", server_shown(), server_words());
    }
  }
  if (existing != nullptr) lib.ippDelete(existing);
  if (target != nullptr) lib.ippDelete(target);
  lib.httpClose(http);
  return status;
}

// Reads the queue before deleting it, so that a mistyped name cannot take away somebody's printer.
// That first answer is kept until the end because the messages quote its device.
int remove_queue(const char* name) {
  if (!name_ok_or_say(name, "the queue's name")) return 1;
  http_t* http = connect_or_say();
  if (http == nullptr) return 1;
  int status = 1;
  ipp_t* queue = queue_attributes(http, name);
  if (queue == nullptr) {
    say("nothing removed: the print server at %s has no queue %s (%s).", server_shown(), name,
        server_words());
  } else if (!is_ours(queue)) {
    say("nothing removed: the queue %s is not a two-sided queue of quireset's (its device is "
        "%s); lpadmin -x removes other queues.",
        name, text_of(queue, "device-uri"));
  } else {
    ipp_t* answer =
        lib.cupsDoRequest(http, new_request(IPP_OP_CUPS_DELETE_PRINTER, name), "/admin/");
    if (answer != nullptr) lib.ippDelete(answer);
    if (accepted(lib.cupsLastError())) {
      say("removed the queue %s (device %s) from the print server at %s.", name,
          text_of(queue, "device-uri"), server_shown());
      status = 0;
    } else {
      say("nothing removed: the print server at %s answered: %s", server_shown(), server_words());
    }
  }
  if (queue != nullptr) lib.ippDelete(queue);
  lib.httpClose(http);
  return status;
}

// The null test also covers an object whose start failed or was never called: the library may then
// not be loaded, and httpClose could not be called.
backend_server::~backend_server() {
  if (http_ != nullptr) lib.httpClose(static_cast<http_t*>(http_));
}

// Has to succeed before any other method, since those build their requests through the library.
// The user is set for the whole process, not for this object alone.
bool backend_server::start(const char* user) {
  if (!load_print_library()) return false;
  lib.cupsSetUser(user);
  // The backend's own waits are said in its state lines.
  server_wait::tell_waits(false);
  return true;
}

// Takes ownership of the request in every case. A returned answer has an accepted status. Null has
// two meanings, told apart by unanswered_: false when the server refused, for instance because it
// does not know the job, and true when nothing was heard. Callers have to look at it before the
// next request resets it.
void* backend_server::ask(void* request, const char* resource) {
  unanswered_ = false;
  if (http_ == nullptr) http_ = server_wait::connect();
  if (http_ == nullptr) {
    // cupsDoRequest would have freed the request; as it is not reached, the request is deleted
    // here.
    lib.ippDelete(static_cast<ipp_t*>(request));
    unanswered_ = true;
    return nullptr;
  }
  ipp_t* answer =
      lib.cupsDoRequest(static_cast<http_t*>(http_), static_cast<ipp_t*>(request), resource);
  const ipp_status_t status = lib.cupsLastError();
  if (answer != nullptr && accepted(status)) return answer;
  if (answer != nullptr) lib.ippDelete(answer);
  // No answer at all: the connection is made anew for the next request.
  if (status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
    // Only these two statuses drop the connection. After an ordinary refusal it is still good and
    // serves the next request.
    lib.httpClose(static_cast<http_t*>(http_));
    http_ = nullptr;
    unanswered_ = true;
  }
  return nullptr;
}

void backend_server::forget(void* answer) {
  if (answer != nullptr) lib.ippDelete(static_cast<ipp_t*>(answer));
}

// Refusing is tested before stopped, so a printer that is both is reported as refusing. Attributes
// the server leaves out count in the printer's favour: with neither of them given, the result is
// ready.
printer_look backend_server::printer(const char* name, char* words, size_t size) {
  words[0] = '\0';
  ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
  static const char* const wanted[] = {"printer-state", "printer-state-message",
                                       "printer-is-accepting-jobs", "printer-state-reasons"};
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                    wanted);
  ipp_t* answer = static_cast<ipp_t*>(ask(request, "/"));
  if (answer == nullptr) {
    std::snprintf(words, size, "%s", server_words());
    // Any refusal of the request is taken as a missing printer; words then holds the server's
    // reason.
    return unanswered_ ? printer_look::unreachable : printer_look::missing;
  }
  const char* message = text_of(answer, "printer-state-message");
  ipp_attribute_t* accepting =
      lib.ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  printer_look look = printer_look::ready;
  if (accepting != nullptr && lib.ippGetBoolean(accepting, 0) == 0) {
    look = printer_look::refusing;
  } else if (integer_of(answer, "printer-state", 0) == IPP_PSTATE_STOPPED) {
    look = printer_look::stopped;
  }
  // Falls back on the first of the state reasons when there is no message. The copy has to be made
  // before forget, which frees the text.
  std::snprintf(words, size, "%s",
                message[0] != '\0' ? message : text_of(answer, "printer-state-reasons"));
  forget(answer);
  return look;
}

// True with a state of 0 means that the server answered but did not give the job; false means that
// nothing is known, and the caller may ask again.
bool backend_server::job(int id, job_look& look) {
  look = {};
  // Set before the request so that a refused one also leaves "not said" rather than 0 sheets.
  look.sheets = -1;
  ipp_t* request = new_job_request(IPP_OP_GET_JOB_ATTRIBUTES, id);
  static const char* const wanted[] = {"job-state", "job-state-reasons", "number-of-documents",
                                       "job-printer-state-message", "job-media-sheets-completed"};
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr,
                    wanted);
  ipp_t* answer = static_cast<ipp_t*>(ask(request, "/jobs/"));
  if (answer == nullptr) return !unanswered_;  // not known: state 0
  look.state = integer_of(answer, "job-state", 0);
  look.documents = integer_of(answer, "number-of-documents", 0);
  look.sheets = integer_of(answer, "job-media-sheets-completed", -1);
  std::snprintf(look.message, sizeof look.message, "%s",
                text_of(answer, "job-printer-state-message"));
  // Only the first reason is kept when the server gives several.
  std::snprintf(look.reasons, sizeof look.reasons, "%s", text_of(answer, "job-state-reasons"));
  forget(answer);
  return true;
}

bool backend_server::cancel(int id) {
  ipp_t* request = new_job_request(IPP_OP_CANCEL_JOB, id);
  ipp_t* answer = static_cast<ipp_t*>(ask(request, "/jobs/"));
  forget(answer);
  return answer != nullptr;
}

// A refused request gives true with a count of 0, like a printer without tagged jobs; only a lost
// answer gives false.
bool backend_server::tagged(const char* printer, bool unfinished_only, tagged_job* jobs,
                            int capacity, int& count) {
  count = 0;
  ipp_t* request = new_request(IPP_OP_GET_JOBS, printer);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                   unfinished_only ? "not-completed" : "all");
  static const char* const wanted[] = {"job-id", "job-state", tag_option};
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                    wanted);
  ipp_t* answer = static_cast<ipp_t*>(ask(request, "/"));
  if (answer == nullptr) return !unanswered_;
  // The answer lists each job as a group of its own attributes.
  tagged_job j{};
  auto keep = [&] {
    // Runs at each group separator, also at those before the first job, where id is still 0 and
    // nothing is stored. Jobs without a tag were not made for a queue and are left out, as are
    // those past capacity. The reset keeps one job's tag from passing to the next.
    if (j.id > 0 && j.tag[0] != '\0' && count < capacity) jobs[count++] = j;
    j = {};
  };
  for_each_job_attribute(
      answer,
      [&](ipp_attribute_t* a, const char* name) {
        // The values are only collected here and stored at the group's end, so the order of
        // attributes within a job does not matter.
        if (std::strcmp(name, "job-id") == 0) j.id = lib.ippGetInteger(a, 0);
        if (std::strcmp(name, "job-state") == 0) j.state = lib.ippGetInteger(a, 0);
        if (std::strcmp(name, tag_option) == 0) {
          const char* v = lib.ippGetString(a, 0, nullptr);
          std::snprintf(j.tag, sizeof j.tag, "%s", v != nullptr ? v : "");
        }
      },
      keep);
  forget(answer);
  // Oldest first: the server lists the newest first.
  for (int a = 0; a < count; ++a)
    for (int b = a + 1; b < count; ++b)
      if (jobs[b].id < jobs[a].id) {
        // An exchange sort by id, enough for a short list: 12, 9, 7 becomes 7, 12, 9 after the
        // first round and 7, 9, 12 after the second.
        const tagged_job t = jobs[a];
        jobs[a] = jobs[b];
        jobs[b] = t;
      }
  return true;
}

// Reads the file into entries in the order of its lines, which is oldest first because add
// appends. On failure after the file was opened, the destructor still closes it.
bool side_b_record::open(const char* folder, const char* printer) {
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%s/quireset-%s.side-b", folder, printer);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  // Creates the file at first use, which then reads as no entries. O_NOFOLLOW makes the open fail
  // when the last part of the path is a symbolic link, and the mode leaves the file to its owner
  // alone.
  fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;
  // Waits for as long as another process holds the lock; reading before it could miss entries that
  // process is about to write.
  if (::flock(fd_, LOCK_EX) != 0) return false;
  char text[capacity * 200];
  size_t got = 0;
  for (ssize_t r;
       got < sizeof text - 1 && (r = ::read(fd_, text + got, sizeof text - 1 - got)) > 0;)
    got += static_cast<size_t>(r);
  text[got] = '\0';
  // A line that is not three fields of the right form is passed over.
  for (char* line = text; line != nullptr && *line != '\0' && count < capacity;) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    entry e{};
    char tail = '\0';
    // The width keeps the first field within its 160 bytes. The %c finds anything left after the
    // third field: "office-12 40 41" gives 3 and is kept, "office-12 40 41x" gives 4 and is passed
    // over.
    if (std::sscanf(line, "%159s %d %d%c", e.queue_job, &e.side_a, &e.side_b, &tail) == 3 &&
        e.side_a > 0 && e.side_b > 0) {
      entries[count++] = e;
    }
    line = end == nullptr ? nullptr : end + 1;
  }
  return true;
}

side_b_record::~side_b_record() {
  // Closing lets the lock go. Without a save before it, changes to entries are dropped and the
  // file stays as it was read.
  if (fd_ >= 0) ::close(fd_);
}

// A job already recorded keeps its first ids. queue_job must hold no white space, because open
// splits a line at blanks and would pass over such an entry.
void side_b_record::add(const char* queue_job, int side_a, int side_b) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(entries[i].queue_job, queue_job) == 0) return;
  // With 64 entries, dropping the first leaves 63, and the new one goes in at index 63.
  if (count == capacity) drop(0);  // the oldest goes
  entry& e = entries[count++];
  std::snprintf(e.queue_job, sizeof e.queue_job, "%s", queue_job);
  e.side_a = side_a;
  e.side_b = side_b;
}

// index must be below count. The later entries move down one and keep their order, so a loop that
// drops entry i has to look at i again.
void side_b_record::drop(int index) {
  for (int i = index; i + 1 < count; ++i)
    entries[i] = entries[i + 1];
  --count;
}

bool side_b_record::save() {
  // A record that was not opened, or was already saved, cannot be written: one open allows one
  // save.
  if (fd_ < 0) return false;
  // 200 bytes an entry is more than a line can take: 159 characters, two numbers of up to 11, two
  // blanks and a line feed make 184.
  char text[capacity * 200];
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%s %d %d\n",
                                              entries[i].queue_job, entries[i].side_a,
                                              entries[i].side_b));
  }
  // Reading left the position at the end, so it goes back to the start first; otherwise the write
  // after the truncation would leave a gap of zero bytes before the text.
  const bool ok = ::lseek(fd_, 0, SEEK_SET) == 0 && ::ftruncate(fd_, 0) == 0 &&
                  ::write(fd_, text, used) == static_cast<ssize_t>(used);
  ::close(fd_);
  // Marks the file as closed, so the destructor does not close a descriptor number that may since
  // belong to another file.
  fd_ = -1;
  return ok;
}

}  // namespace quireset::print_queue
