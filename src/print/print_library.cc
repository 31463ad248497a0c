/*
 * Opens the CUPS client library at run time instead of linking to it, so a machine without it can
 * still start the program. One call to load_print_library looks up each function by name and fills
 * the table lib. The outcome is remembered, and later calls only repeat it. The pointers in lib
 * may be used only after that call has returned true.
 */
#include "print/print_library.h"

#include <dlfcn.h>

#include <cstring>

namespace quireset {

print_library lib = {};

namespace {

bool tried = false;
bool loaded = false;

// F is deduced from the table's member, which must be a plain function pointer as wide as a void*.
// The bytes are copied because C++ does not guarantee a cast from an object pointer to a function
// pointer. A missing name stores null and gives false.
template <typename F>
bool get(F& function, const char* name, void* library) {
  void* found = ::dlsym(library, name);
  std::memcpy(&function, &found, sizeof found);
  return found != nullptr;
}

}  // namespace

bool load_print_library() {
  if (tried) return loaded;
  // Set before the attempt, so a failure is final too: a library installed later is not found
  // until the program restarts.
  tried = true;
  // RTLD_NOW makes unresolved symbols fail here rather than at a first call. The handle is never
  // closed, which keeps the addresses valid.
  void* l = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (l == nullptr) return false;
  // The chain stops at the first missing name: without cupsCancelJob2, cupsAddOption is set but
  // cupsCopyDestInfo and the rest stay null. A non-null member therefore does not prove that
  // loading succeeded.
  loaded =
      get(lib.cupsAddOption, "cupsAddOption", l) && get(lib.cupsCancelJob2, "cupsCancelJob2", l) &&
      get(lib.cupsCopyDestInfo, "cupsCopyDestInfo", l) &&
      get(lib.cupsCreateJob, "cupsCreateJob", l) && get(lib.cupsDoRequest, "cupsDoRequest", l) &&
      get(lib.cupsEncryption, "cupsEncryption", l) &&
      get(lib.cupsFindDestDefault, "cupsFindDestDefault", l) &&
      get(lib.cupsFindDestSupported, "cupsFindDestSupported", l) &&
      get(lib.cupsFinishDocument, "cupsFinishDocument", l) &&
      get(lib.cupsFreeDestInfo, "cupsFreeDestInfo", l) &&
      get(lib.cupsFreeDests, "cupsFreeDests", l) &&
      get(lib.cupsFreeOptions, "cupsFreeOptions", l) &&
      get(lib.cupsGetDests2, "cupsGetDests2", l) && get(lib.cupsGetDest, "cupsGetDest", l) &&
      get(lib.cupsGetNamedDest, "cupsGetNamedDest", l) &&
      get(lib.cupsGetOption, "cupsGetOption", l) && get(lib.cupsGetPPD2, "cupsGetPPD2", l) &&
      get(lib.cupsLastError, "cupsLastError", l) &&
      get(lib.cupsLastErrorString, "cupsLastErrorString", l) &&
      get(lib.cupsRemoveOption, "cupsRemoveOption", l) && get(lib.cupsServer, "cupsServer", l) &&
      get(lib.cupsSetDests2, "cupsSetDests2", l) &&
      get(lib.cupsStartDocument, "cupsStartDocument", l) && get(lib.cupsUser, "cupsUser", l) &&
      get(lib.cupsWriteRequestData, "cupsWriteRequestData", l) &&
      get(lib.httpAssembleURIf, "httpAssembleURIf", l) && get(lib.httpClose, "httpClose", l) &&
      get(lib.httpConnect2, "httpConnect2", l) && get(lib.httpSetTimeout, "httpSetTimeout", l) &&
      get(lib.httpStatus, "httpStatus", l) && get(lib.ippAddString, "ippAddString", l) &&
      get(lib.ippAddStrings, "ippAddStrings", l) && get(lib.ippDelete, "ippDelete", l) &&
      get(lib.ippErrorString, "ippErrorString", l) &&
      get(lib.ippFindAttribute, "ippFindAttribute", l) && get(lib.ippGetCount, "ippGetCount", l) &&
      get(lib.ippFirstAttribute, "ippFirstAttribute", l) &&
      get(lib.ippNextAttribute, "ippNextAttribute", l) && get(lib.ippGetName, "ippGetName", l) &&
      get(lib.ippGetGroupTag, "ippGetGroupTag", l) &&
      get(lib.ippGetValueTag, "ippGetValueTag", l) && get(lib.ippGetInteger, "ippGetInteger", l) &&
      get(lib.ippGetString, "ippGetString", l) && get(lib.ippNewRequest, "ippNewRequest", l) &&
      get(lib.ippPort, "ippPort", l) && get(lib.cupsDoFileRequest, "cupsDoFileRequest", l) &&
      get(lib.cupsSetUser, "cupsSetUser", l) && get(lib.ippAddBoolean, "ippAddBoolean", l) &&
      get(lib.ippAddInteger, "ippAddInteger", l) && get(lib.ippGetBoolean, "ippGetBoolean", l);
  return loaded;
}

}  // namespace quireset
