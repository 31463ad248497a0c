/*
 * Finds the PDF module on disk, loads it with dlopen and hands out its function table once version
 * and size match. A table given to use_linked_pdf_module takes precedence and skips the search.
 * Otherwise the first call searches, and its outcome, table or failure text, stays in static
 * variables that answer later calls.
 */
#include "pdf/pdf_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifndef QUIRESET_PDF_MODULE_PATH
#define QUIRESET_PDF_MODULE_PATH "../lib/quireset/quireset-pdf.so"
#endif

namespace quireset {

namespace {

constexpr char module_name[] = "quireset-pdf.so";
const quireset_pdf_api* linked = nullptr;
bool tried = false;
const quireset_pdf_api* loaded = nullptr;
char load_failure[512] = {};

// The folder the program was started from, with its final "/"; empty when
// the system does not tell.
void program_folder(char* out, size_t size) {
  out[0] = '\0';
  // readlink adds no NUL, so one byte is held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) {
    out[0] = '\0';
    return;
  }
  out[n] = '\0';
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) {
    out[0] = '\0';
  } else {
    // Cutting after the last slash turns /opt/q/bin/quireset into /opt/q/bin/, ready for a
    // relative path.
    slash[1] = '\0';
  }
}

void* open_module(const char* folder, const char* relative) {
  char path[4096 + 64];
  std::snprintf(path, sizeof path, "%s%s", folder, relative);
  // A missing file leaves load_failure empty, so the caller tries the next place; a file that is
  // there but fails to load fills it, which ends the search.
  if (::access(path, F_OK) != 0) return nullptr;
  void* l = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (l == nullptr) std::snprintf(load_failure, sizeof load_failure, "%s", ::dlerror());
  return l;
}

// The interface if it is the one this program was built for; else null,
// and load_failure says why.
const quireset_pdf_api* checked(const quireset_pdf_api* api) {
  if (api == nullptr) {
    std::snprintf(load_failure, sizeof load_failure, "%s", "no entry");
  } else if (api->version != quireset_pdf_version || api->size != sizeof(quireset_pdf_api)) {
    std::snprintf(load_failure, sizeof load_failure,
                  "the module is of interface version %u (%u bytes), the program of %d (%zu bytes)",
                  api->version, api->size, static_cast<int>(quireset_pdf_version),
                  sizeof(quireset_pdf_api));
    return nullptr;
  }
  return api;
}

}  // namespace

void use_linked_pdf_module(const quireset_pdf_api* module) {
  linked = module;
}

const quireset_pdf_api* load_pdf_module(char* why, size_t size) {
  if (linked != nullptr) {
    const quireset_pdf_api* api = checked(linked);
    if (api == nullptr) std::snprintf(why, size, "%s", load_failure);
    return api;
  }
  if (!tried) {
    // Set before the attempt, so a failure is final too and later calls repeat its text.
    tried = true;
    char folder[4096];
    program_folder(folder, sizeof folder);
    void* l = open_module(folder, module_name);
    if (l == nullptr && load_failure[0] == '\0') l = open_module(folder, QUIRESET_PDF_MODULE_PATH);
    if (l != nullptr) {
      loaded = checked(static_cast<const quireset_pdf_api*>(::dlsym(l, "quireset_pdf_interface")));
    } else if (load_failure[0] == '\0') {
      // The caps keep the ending whole: 300 + 200 + 10 characters and the NUL fit the 512 bytes.
      std::snprintf(load_failure, sizeof load_failure, "%.300s%.200s not found", folder,
                    QUIRESET_PDF_MODULE_PATH);
    }
  }
  if (loaded == nullptr) std::snprintf(why, size, "%s", load_failure);
  return loaded;
}

}  // namespace quireset
