// The print library's functions, found when the first job starts: linked
// in, it and the libraries it needs would be most of the resident memory of
// every run, printing or not.
#pragma once

#include <cups/cups.h>

namespace quireset {

struct print_library {
  decltype(&::cupsAddOption) cupsAddOption;
  decltype(&::cupsCancelJob2) cupsCancelJob2;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
  decltype(&::cupsCreateJob) cupsCreateJob;
  decltype(&::cupsDoFileRequest) cupsDoFileRequest;
  decltype(&::cupsDoRequest) cupsDoRequest;
  decltype(&::cupsEncryption) cupsEncryption;
  decltype(&::cupsFindDestDefault) cupsFindDestDefault;
  decltype(&::cupsFindDestSupported) cupsFindDestSupported;
  decltype(&::cupsFinishDocument) cupsFinishDocument;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
  decltype(&::cupsFreeDests) cupsFreeDests;
  decltype(&::cupsFreeOptions) cupsFreeOptions;
  decltype(&::cupsGetDests2) cupsGetDests2;
  decltype(&::cupsGetDest) cupsGetDest;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest;
  decltype(&::cupsGetOption) cupsGetOption;
  // The printer's PPD, copied to a temporary file whose name it returns.
  const char* (*cupsGetPPD2)(http_t* http, const char* name);
  decltype(&::cupsLastError) cupsLastError;
  decltype(&::cupsLastErrorString) cupsLastErrorString;
  decltype(&::cupsRemoveOption) cupsRemoveOption;
  decltype(&::cupsServer) cupsServer;
  decltype(&::cupsSetDests2) cupsSetDests2;
  decltype(&::cupsSetUser) cupsSetUser;
  decltype(&::cupsStartDocument) cupsStartDocument;
  decltype(&::cupsUser) cupsUser;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;
  decltype(&::httpAssembleURIf) httpAssembleURIf;
  decltype(&::httpClose) httpClose;
  decltype(&::httpConnect2) httpConnect2;
  decltype(&::httpSetTimeout) httpSetTimeout;
  decltype(&::httpStatus) httpStatus;
  decltype(&::ippAddBoolean) ippAddBoolean;
  decltype(&::ippAddInteger) ippAddInteger;
  decltype(&::ippAddString) ippAddString;
  decltype(&::ippAddStrings) ippAddStrings;
  decltype(&::ippDelete) ippDelete;
  decltype(&::ippErrorString) ippErrorString;
  decltype(&::ippFindAttribute) ippFindAttribute;
  decltype(&::ippFirstAttribute) ippFirstAttribute;
  decltype(&::ippGetBoolean) ippGetBoolean;
  decltype(&::ippGetCount) ippGetCount;
  decltype(&::ippGetGroupTag) ippGetGroupTag;
  decltype(&::ippGetInteger) ippGetInteger;
  decltype(&::ippGetName) ippGetName;
  decltype(&::ippGetString) ippGetString;
  decltype(&::ippGetValueTag) ippGetValueTag;
  decltype(&::ippNewRequest) ippNewRequest;
  decltype(&::ippNextAttribute) ippNextAttribute;
  decltype(&::ippPort) ippPort;
};

extern print_library lib;

// Loads the library once; false when it or any function is missing.
bool load_print_library();

// Walks an answer that lists jobs, each as a group of its own attributes:
// every attribute of a job group goes to attribute(a, name), and group_end()
// is called at each separator between groups and once after the last.
template <typename on_attribute, typename on_group_end>
void for_each_job_attribute(ipp_t* answer, on_attribute attribute, on_group_end group_end) {
  for (ipp_attribute_t* a = lib.ippFirstAttribute(answer); a != nullptr;
       a = lib.ippNextAttribute(answer)) {
    const char* name = lib.ippGetName(a);
    if (name == nullptr) {
      group_end();
      continue;
    }
    if (lib.ippGetGroupTag(a) == IPP_TAG_JOB) attribute(a, name);
  }
  group_end();
}

}  // namespace quireset
