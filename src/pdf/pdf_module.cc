// The PDF module on the PDF library's own classes: the document is read
// once, every page is checked, and each output is a new document that the
// chosen pages are copied into, so that what pages share (fonts, images) is
// copied once an output and form fields come along with their pages.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/pdf_module.h"

#include <qpdf/Constants.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The source failed: not the document's fault.
struct source_failed : std::runtime_error {
  source_failed() : std::runtime_error("the file could not be read") {}
};

// The document's bytes through the source's reads, a block at a time.
class source_input final : public InputSource {
 public:
  explicit source_input(const quireset_pdf_source& source)
      : source_(source), size_(static_cast<qpdf_offset_t>(source.size)) {}

  qpdf_offset_t findAndSkipNextEOL() override {
    if (at_ >= size_) {
      last_offset = at_ = size_;
      return size_;
    }
    char c = 0;
    while (at_ < size_) {
      c = byte_at(at_);
      if (c == '\r' || c == '\n') break;
      ++at_;
    }
    if (at_ >= size_) return at_;
    const qpdf_offset_t eol = at_++;
    while (at_ < size_) {
      c = byte_at(at_);
      if (c != '\r' && c != '\n') break;
      ++at_;
    }
    return eol;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t to = offset;
    if (whence == SEEK_END) to = size_ + offset;
    if (whence == SEEK_CUR) to = at_ + offset;
    if (to < 0) throw std::runtime_error("a position before the start of the file");
    at_ = to;
  }
  void rewind() override { at_ = 0; }
  size_t read(char* buffer, size_t length) override {
    last_offset = at_;
    size_t done = 0;
    while (done < length && at_ < size_) {
      load(at_);
      const qpdf_offset_t in_block = at_ - block_start_;
      size_t part = static_cast<size_t>(block_fill_ - in_block);
      if (part > length - done) part = length - done;
      std::memcpy(buffer + done, block_.data() + in_block, part);
      done += part;
      at_ += static_cast<qpdf_offset_t>(part);
    }
    return done;
  }
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }

 private:
  static constexpr qpdf_offset_t block_size = 16 * 1024;

  char byte_at(qpdf_offset_t offset) {
    load(offset);
    return block_[static_cast<size_t>(offset - block_start_)];
  }
  // Makes the block that holds offset (< size_) the one in memory.
  void load(qpdf_offset_t offset) {
    if (block_fill_ > 0 && offset >= block_start_ && offset < block_start_ + block_fill_) return;
    const qpdf_offset_t start = offset - offset % block_size;
    qpdf_offset_t fill = size_ - start;
    if (fill > block_size) fill = block_size;
    block_fill_ = 0;
    if (source_.read_at(source_.context, static_cast<uint64_t>(start),
                        reinterpret_cast<uint8_t*>(block_.data()),
                        static_cast<size_t>(fill)) != 0) {
      throw source_failed();
    }
    block_start_ = start;
    block_fill_ = fill;
  }

  quireset_pdf_source source_;
  qpdf_offset_t size_;
  qpdf_offset_t at_ = 0;
  std::vector<char> block_ = std::vector<char>(block_size);
  qpdf_offset_t block_start_ = 0;
  qpdf_offset_t block_fill_ = 0;
  std::string name_ = "the document";
};

// The sink failed: nothing more goes to it.
struct sink_failed : std::runtime_error {
  sink_failed() : std::runtime_error("the output could not be written") {}
};

// The writer's many small pieces gathered into larger writes to the sink.
class sink_pipeline final : public Pipeline {
 public:
  explicit sink_pipeline(const quireset_pdf_sink& sink) : Pipeline("output", nullptr), sink_(sink) {
    held_.reserve(held_size);
  }
  void write(unsigned char const* data, size_t len) override {
    if (held_.size() + len > held_size) send();
    if (len >= held_size) {
      put(data, len);
      return;
    }
    held_.insert(held_.end(), data, data + len);
  }
  void finish() override { send(); }

 private:
  static constexpr size_t held_size = 16 * 1024;
  void send() {
    if (held_.empty()) return;
    put(held_.data(), held_.size());
    held_.clear();
  }
  void put(const unsigned char* data, size_t len) {
    if (sink_.write(sink_.context, data, len) != 0) throw sink_failed();
  }
  quireset_pdf_sink sink_;
  std::vector<unsigned char> held_;
};

void set_reason(quireset_pdf_report* report, const std::string& text) {
  std::snprintf(report->reason, sizeof report->reason, "%s", text.c_str());
}

// The library's words without the name it gives the input ("the document:
// ..."): the caller names the file itself.
std::string library_words(const QPDFExc& e) {
  std::string words = e.getMessageDetail();
  return words.empty() ? std::string(e.what()) : words;
}

// The work of one entry, inside the trap.
using entry_work = void (*)(void* context, quireset_pdf_report* report);

// Every entry of the module does its work here, and whatever that work
// throws (the library's exceptions, anything else) becomes a status and a
// reason in the report: nothing crosses into the program. otherwise is the
// status of a failure that tells nothing more of itself; while open reads
// the pages (report->page_number set), it is that page's. Returns the
// status.
int trap(quireset_pdf_report* report, int otherwise, entry_work work, void* context) noexcept {
  *report = {};
  const char* words = nullptr;
  try {
    work(context, report);
    return report->status;
  } catch (const source_failed& e) {
    report->status = quireset_pdf_read_failed;
    words = e.what();
  } catch (const sink_failed& e) {
    report->status = quireset_pdf_write_failed;
    words = e.what();
  } catch (const QPDFExc& e) {
    report->status = e.getErrorCode() == qpdf_e_password ? quireset_pdf_password : otherwise;
    words = e.getMessageDetail().empty() ? e.what() : e.getMessageDetail().c_str();
  } catch (const std::bad_alloc&) {
    report->status = otherwise;
    words = "there is not enough memory";
  } catch (const std::exception& e) {
    report->status = otherwise;
    words = e.what();
  } catch (...) {
    report->status = otherwise;
    words = "the PDF library failed in a way it does not tell";
  }
  if (report->status == quireset_pdf_damaged && report->page_number > 0)
    report->status = quireset_pdf_page_unreadable;
  std::snprintf(report->reason, sizeof report->reason, "%s", words);
  return report->status;
}
}  // namespace

struct quireset_pdf_document {
  QPDF pdf;
  std::vector<QPDFObjectHandle> pages;
};

namespace {

// Every object a page reaches, its content and resources, annotations and
// what they lead to, read once; stream data is read as it is stored. The
// tree above the page is not followed. Throws where the page cannot be read.
void read_all_of(QPDFObjectHandle object, std::set<QPDFObjGen>& seen) {
  std::vector<QPDFObjectHandle> to_read{object};
  while (!to_read.empty()) {
    QPDFObjectHandle o = to_read.back();
    to_read.pop_back();
    if (o.isIndirect() && !seen.insert(o.getObjGen()).second) continue;
    if (o.isArray()) {
      for (auto& item : o.aitems())
        to_read.push_back(item);
    } else if (o.isDictionary() || o.isStream()) {
      QPDFObjectHandle dictionary = o.isStream() ? o.getDict() : o;
      for (auto& [key, value] : dictionary.ditems()) {
        if (key == "/Parent") continue;
        to_read.push_back(value);
      }
      if (o.isStream()) {
        Pl_Discard discard;
        o.pipeStreamData(&discard, 0, qpdf_dl_none);
      }
    }
  }
}

// What open hands its work inside the trap, and gets back.
struct open_call {
  const quireset_pdf_source* source;
  quireset_pdf_document* document;
};

void open_document(void* context, quireset_pdf_report* report) {
  open_call& call = *static_cast<open_call*>(context);
  auto document = std::make_unique<quireset_pdf_document>();
  QPDF& pdf = document->pdf;
  pdf.setSuppressWarnings(true);
  pdf.processInputSource(std::make_shared<source_input>(*call.source));

  document->pages = pdf.getAllPages();
  const long found = static_cast<long>(document->pages.size());
  QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
  const long counted = count.isInteger() ? static_cast<long>(count.getIntValue()) : found;
  if (found == 0) {
    report->status = quireset_pdf_no_pages;
    return;
  }
  if (counted > found) {
    report->status = quireset_pdf_pages_missing;
    report->pages_found = found;
    report->pages_counted = counted;
    return;
  }
  // A page the tree points to that is not there, or is no page at all.
  for (long i = 0; i < found; ++i) {
    QPDFObjectHandle& p = document->pages[static_cast<size_t>(i)];
    if (!p.isDictionary()) {
      report->status = quireset_pdf_page_unreadable;
      report->page_number = i + 1;
      set_reason(report, p.isNull() ? "it is not in the file"
                                    : std::string("it is no page but a ") + p.getTypeName());
      return;
    }
  }
  // Inherited sizes and resources move onto the pages that inherit them,
  // so that a page copied alone keeps them.
  QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
  // From here a failure is the page's that is being read.
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle& p : document->pages) {
    ++report->page_number;
    read_all_of(p, seen);
  }
  report->page_number = 0;
  report->repaired = pdf.anyWarnings() ? 1 : 0;
  if (report->repaired) {
    std::vector<QPDFExc> warnings = pdf.getWarnings();
    if (!warnings.empty()) set_reason(report, library_words(warnings.front()));
  }
  call.document = document.release();
}

quireset_pdf_document* open_entry(const quireset_pdf_source* source, quireset_pdf_report* report) {
  open_call call{source, nullptr};
  trap(report, quireset_pdf_damaged, open_document, &call);
  return call.document;
}

long count_pages(const quireset_pdf_document* document) {
  return static_cast<long>(document->pages.size());
}

// A page with nothing on it, the size and rotation of the source's last page.
QPDFObjectHandle blank_page(QPDF& to, QPDFObjectHandle last) {
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  for (const char* box : {"/MediaBox", "/CropBox"}) {
    QPDFObjectHandle value = last.getKey(box);
    if (value.isRectangle()) {
      page.replaceKey(box, QPDFObjectHandle::newArray(value.getArrayAsRectangle()));
    }
  }
  if (!page.hasKey("/MediaBox")) {
    page.replaceKey("/MediaBox",
                    QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792)));
  }
  QPDFObjectHandle rotate = last.getKey("/Rotate");
  if (rotate.isInteger())
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate.getIntValue()));
  QPDFObjectHandle unit = last.getKey("/UserUnit");
  if (unit.isNumber())
    page.replaceKey("/UserUnit", QPDFObjectHandle::newReal(unit.getNumericValue(), 6));
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&to, ""));
  return to.makeIndirectObject(page);
}

// The writer's progress, a percentage of the objects written, told to the
// sink as pages.
void tell_progress(QPDFWriter& writer, const quireset_pdf_sink& sink, size_t pages) {
  if (sink.written == nullptr) return;
  writer.registerProgressReporter(
      std::make_shared<QPDFWriter::FunctionProgressReporter>([sink, pages](int percent) {
        sink.written(sink.context, pages * static_cast<size_t>(percent) / 100);
      }));
}

// What write hands its work inside the trap.
struct write_call {
  quireset_pdf_document* document;
  const uint32_t* pages;
  size_t count;
  const quireset_pdf_sink* sink;
};

void write_document(void* context, quireset_pdf_report* report) {
  const write_call& call = *static_cast<const write_call*>(context);
  quireset_pdf_document* document = call.document;
  QPDF out;
  out.emptyPDF();
  out.setSuppressWarnings(true);
  QPDFPageDocumentHelper out_pages(out);
  QPDFAcroFormDocumentHelper from_forms(document->pdf);
  QPDFAcroFormDocumentHelper to_forms(out);
  const bool forms = from_forms.hasAcroForm();
  for (size_t i = 0; i < call.count; ++i) {
    const uint32_t p = call.pages[i];
    if (p == 0) {
      out_pages.addPage(blank_page(out, document->pages.back()), false);
      continue;
    }
    QPDFObjectHandle from = document->pages.at(p - 1);
    out_pages.addPage(QPDFPageObjectHelper(from), false);
    if (forms && from.hasKey("/Annots")) {
      QPDFObjectHandle to = out.getAllPages().back();
      to_forms.fixCopiedAnnotations(to, from, from_forms);
    }
  }
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(out);
  writer.setOutputPipeline(&pipe);
  tell_progress(writer, *call.sink, call.count);
  writer.write();
  report->warnings = static_cast<long>(out.numWarnings());
}

int write_entry(quireset_pdf_document* document, const uint32_t* pages, size_t count,
                const quireset_pdf_sink* sink, quireset_pdf_report* report) {
  write_call call{document, pages, count, sink};
  return trap(report, quireset_pdf_failed, write_document, &call);
}

void close_document(void* context, quireset_pdf_report*) {
  delete static_cast<quireset_pdf_document*>(context);
}

void close_entry(quireset_pdf_document* document) {
  quireset_pdf_report ignored;
  trap(&ignored, quireset_pdf_failed, close_document, document);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const quireset_pdf_api quireset_pdf_interface = {
    quireset_pdf_version, sizeof(quireset_pdf_api), open_entry, count_pages, write_entry,
    close_entry};
