// Every request to the print server is bounded: after a second of silence
// standard error says that the run waits for the server, and after 30
// seconds the request is given up. A server that gave up once is not asked
// again in the run.
#pragma once

#include <cups/cups.h>

namespace quireset::server_wait {

// Connects to the run's print server with the bound set on the connection;
// null when it cannot be reached, or when it gave up answering before.
http_t* connect();

// Whether a silence is told on standard error: the guided turn tells its
// own waits, and switches this off.
void tell_waits(bool tell);

// The server left a request unanswered until the bound: the run's own
// words for it, for standard error, or null.
const char* gave_up();

}  // namespace quireset::server_wait
