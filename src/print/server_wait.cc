#include "print/server_wait.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/standard_error.h"
#include "print/print_library.h"

// The bounds; the test build gives the program shorter ones.
#ifndef QUIRESET_SERVER_NOTICE_MS
#define QUIRESET_SERVER_NOTICE_MS 1000
#endif
#ifndef QUIRESET_SERVER_GIVE_UP_MS
#define QUIRESET_SERVER_GIVE_UP_MS 30000
#endif

namespace quireset::server_wait {

namespace {

constexpr int64_t notice_ms = QUIRESET_SERVER_NOTICE_MS;
constexpr int64_t give_up_ms = QUIRESET_SERVER_GIVE_UP_MS;

bool telling = true;
bool told = false;
bool given_up = false;
int64_t silence_started = 0;  // when the silence of the current wait began
int64_t last_call = 0;        // when the library last said the wait went on

int64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Where the server is, as the user would name it.
void server_name(char* out, size_t size) {
  const char* server = lib.cupsServer();
  if (server[0] == '/') {
    std::snprintf(out, size, "%s", server);
  } else {
    std::snprintf(out, size, "%s:%d", server, lib.ippPort());
  }
}

// Called by the library each time a wait for the server has gone on for
// notice_ms without a byte: 1 waits on, 0 gives the request up.
int on_silence(http_t*, void*) {
  const int64_t now = now_ms();
  // A call that does not follow the last one closely belongs to a new wait.
  if (last_call == 0 || now - last_call > notice_ms + notice_ms / 2) {
    silence_started = now - notice_ms;
  }
  last_call = now;
  if (telling && !told) {
    told = true;
    char name[300];
    server_name(name, sizeof name);
    standard_error::say(standard_error::process(), "waiting for the print server at %s", name);
  }
  if (now - silence_started + notice_ms / 2 < give_up_ms) return 1;
  if (telling) given_up = true;
  return 0;
}

}  // namespace

http_t* connect() {
  // In the turn a server that went away is reconnected to: its own rules.
  if (given_up && telling) return nullptr;
  http_t* http = lib.httpConnect2(lib.cupsServer(), lib.ippPort(), nullptr, AF_UNSPEC,
                                  lib.cupsEncryption(), 1, static_cast<int>(give_up_ms), nullptr);
  if (http != nullptr) {
    lib.httpSetTimeout(http, static_cast<double>(notice_ms) / 1000.0, on_silence, nullptr);
  }
  return http;
}

void tell_waits(bool tell) {
  telling = tell;
}

const char* gave_up() {
  return given_up ? "the print server does not answer" : nullptr;
}

}  // namespace quireset::server_wait
