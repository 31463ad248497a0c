// The PDF module, loaded when the first PDF is seen: linked in, the PDF
// library and the C++ runtime it shares would cost every run, text runs
// included, their loading time.
#pragma once

#include <cstddef>

#include "pdf/pdf_module.h"

namespace quireset {

// The module's functions, or null when it cannot be loaded or is not of
// this program's interface version; why is then the loader's words,
// NUL-terminated in why (size bytes). Loaded once: the module beside the
// program (as it is in the build tree), else where the installation puts
// it. Nothing of the module is called before its version and size are
// checked.
const quireset_pdf_api* load_pdf_module(char* why, size_t size);

// A module linked into the program itself (tests, fuzzing): no loading,
// the same checks (&quireset_pdf_interface).
void use_linked_pdf_module(const quireset_pdf_api* module);

}  // namespace quireset
