// The PDF module on the PDF library's own classes: the document is read
// once and every page of it checked; each output is then written from the
// document itself, its page tree made of the output's pages for the time
// of the writing, so that what pages share (fonts, images, form fields) is
// written once an output and what the document holds besides its pages
// (bookmarks, layers, attachments, its information, its encryption) comes
// along.
#include "pdf/pdf_module.h"

#include <qpdf/Constants.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"

namespace quireset::pdf {

// The source failed: not the document's fault.
struct source_failed : std::runtime_error {
  source_failed() : std::runtime_error("the file could not be read") {}
};

// The sink failed: nothing more goes to it.
struct sink_failed : std::runtime_error {
  sink_failed() : std::runtime_error("the output could not be written") {}
};

// The document's bytes through the source's reads, a block at a time. A
// position may be set anywhere at or after the start, past the end too
// (offsets the document gives are the document's to get wrong: sums that
// would overflow stop at the largest position); reading there gives
// nothing.
class source_input final : public InputSource {
 public:
  explicit source_input(const quireset_pdf_source& source);

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { at_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }
  // The bytes the source was asked for so far.
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  static constexpr qpdf_offset_t block_size = 64 * 1024;

  char byte_at(qpdf_offset_t offset);
  void load(qpdf_offset_t offset);

  quireset_pdf_source source_;
  qpdf_offset_t size_;
  qpdf_offset_t at_ = 0;
  std::vector<char> block_ = std::vector<char>(block_size);
  qpdf_offset_t block_start_ = 0;
  qpdf_offset_t block_fill_ = 0;
  uint64_t bytes_read_ = 0;
  std::string name_ = "the document";
};

// The writer's many small pieces gathered into larger writes to the sink.
class sink_pipeline final : public Pipeline {
 public:
  explicit sink_pipeline(const quireset_pdf_sink& sink);
  void write(unsigned char const* data, size_t len) override;
  void finish() override { send(); }

 private:
  static constexpr size_t held_size = 64 * 1024;
  void send();
  void put(const unsigned char* data, size_t len);
  quireset_pdf_sink sink_;
  std::vector<unsigned char> held_;
};

namespace {

constexpr qpdf_offset_t farthest = std::numeric_limits<qpdf_offset_t>::max();

// a + b, or the farthest position where the sum would not fit; a is a
// position (not negative).
qpdf_offset_t position_plus(qpdf_offset_t a, qpdf_offset_t b) {
  qpdf_offset_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? farthest : -1;
  return sum;
}

}  // namespace

source_input::source_input(const quireset_pdf_source& source)
    : source_(source),
      size_(source.size > static_cast<uint64_t>(farthest)
                ? farthest
                : static_cast<qpdf_offset_t>(source.size)) {}

qpdf_offset_t source_input::findAndSkipNextEOL() {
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

void source_input::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t to = offset;
  if (whence == SEEK_END) to = position_plus(size_, offset);
  if (whence == SEEK_CUR) to = position_plus(at_, offset);
  if (to < 0) throw std::runtime_error("a position before the start of the file");
  at_ = to;
}

size_t source_input::read(char* buffer, size_t length) {
  last_offset = at_;
  size_t done = 0;
  while (done < length && at_ < size_) {
    load(at_);
    const qpdf_offset_t in_block = at_ - block_start_;
    size_t part = static_cast<size_t>(block_fill_ - in_block);
    if (part > length - done) part = length - done;
    std::memcpy(buffer + done, block_.data() + in_block, part);
    done += part;
    at_ += static_cast<qpdf_offset_t>(part);  // at most size_
  }
  return done;
}

char source_input::byte_at(qpdf_offset_t offset) {
  load(offset);
  return block_[static_cast<size_t>(offset - block_start_)];
}

// Makes the block that holds offset (< size_) the one in memory.
void source_input::load(qpdf_offset_t offset) {
  if (block_fill_ > 0 && offset >= block_start_ && offset - block_start_ < block_fill_) return;
  const qpdf_offset_t start = offset - offset % block_size;
  qpdf_offset_t fill = size_ - start;
  if (fill > block_size) fill = block_size;
  block_fill_ = 0;
  if (source_.read_at(source_.context, static_cast<uint64_t>(start),
                      reinterpret_cast<uint8_t*>(block_.data()), static_cast<size_t>(fill)) != 0) {
    throw source_failed();
  }
  bytes_read_ += static_cast<uint64_t>(fill);
  block_start_ = start;
  block_fill_ = fill;
}

sink_pipeline::sink_pipeline(const quireset_pdf_sink& sink)
    : Pipeline("output", nullptr), sink_(sink) {
  held_.reserve(held_size);
}

void sink_pipeline::write(unsigned char const* data, size_t len) {
  if (len > held_size - held_.size()) send();
  if (len >= held_size) {
    put(data, len);
    return;
  }
  held_.insert(held_.end(), data, data + len);
}

void sink_pipeline::send() {
  if (held_.empty()) return;
  put(held_.data(), held_.size());
  held_.clear();
}

void sink_pipeline::put(const unsigned char* data, size_t len) {
  if (sink_.write(sink_.context, data, len) != 0) throw sink_failed();
}

namespace {

void set_reason(quireset_pdf_report* report, const std::string& text) {
  std::snprintf(report->reason, sizeof report->reason, "%s", text.c_str());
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

// The library's words on a warning, without the name it gives the input.
std::string words_of(const QPDFExc& e) {
  return e.getMessageDetail().empty() ? std::string(e.what()) : e.getMessageDetail();
}

// Whether the page tree can be walked: no deeper than the module walks (a
// walk of our own, without recursion, before the library's, which
// recurses), and a /Count that is a number. False with the report filled
// in when it cannot.
bool page_tree_walkable(QPDF& pdf, quireset_pdf_report* report) {
  QPDFObjectHandle top = pdf.getRoot().getKey("/Pages");
  if (!top.isDictionary()) return true;
  QPDFObjectHandle count = top.getKey("/Count");
  if (!count.isNull() && !count.isInteger()) {
    report->status = quireset_pdf_damaged;
    set_reason(report, std::string("the /Count of its page tree is not a number but a ") +
                           count.getTypeName());
    return false;
  }
  std::vector<std::pair<QPDFObjectHandle, long>> to_visit{{top, 1}};
  std::set<QPDFObjGen> seen;
  while (!to_visit.empty()) {
    auto [node, depth] = to_visit.back();
    to_visit.pop_back();
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (depth > quireset_pdf_max_tree_depth) {
      report->status = quireset_pdf_tree_too_deep;
      set_reason(report, "its page tree is more than " +
                             std::to_string(quireset_pdf_max_tree_depth) + " levels deep");
      return false;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (auto& kid : kids.aitems()) {
      if (kid.isDictionary() && kid.hasKey("/Kids")) to_visit.emplace_back(kid, depth + 1);
    }
  }
  return true;
}

// Why a page that the tree points to is no page: not in the file, in it but
// not readable (the library's last words on reading it before it gave
// up), or another kind of object.
std::string why_no_page(QPDF& pdf, QPDFObjectHandle page, const std::vector<QPDFExc>& warnings) {
  if (!page.isNull()) return std::string("it is no page but a ") + page.getTypeName();
  const QPDFObjGen og = page.getObjGen();
  if (pdf.getXRefTable().count(og) == 0) return "it is not in the file";
  const std::string name =
      "object " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
  std::vector<std::string> said;
  for (const QPDFExc& w : warnings) {
    const std::string& object = w.getObject();
    const size_t at = object.find(name);
    if (at == std::string::npos) continue;
    const size_t after = at + name.size();
    if (after < object.size() && object[after] != ' ') continue;
    const std::string& detail = w.getMessageDetail();
    if (detail.rfind("operation for", 0) == 0 || detail.rfind("/Type key", 0) == 0) continue;
    said.push_back(detail);
  }
  while (!said.empty() && (said.back() == "expected endobj" || said.back() == "EOF after endobj"))
    said.pop_back();
  if (said.empty()) return "it is in the file, but cannot be read";
  return said.back();
}

// Every object a page reaches, its content and resources, annotations and
// what they lead to, read once: a stream's extent is checked as it is
// read, its data is left to the writing. The tree above the page is not
// followed.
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
  if (!page_tree_walkable(pdf, report)) return;

  document->pages = pdf.getAllPages();
  std::vector<QPDFExc> warnings = pdf.getWarnings();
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
      set_reason(report, why_no_page(pdf, p, warnings));
      return;
    }
    document->page_of.emplace(p.getObjGen(), static_cast<size_t>(i));
  }
  // Inherited sizes and resources move onto the pages that inherit them,
  // so that a page keeps them under any page tree.
  QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
  // From here a failure is the page's that is being read.
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle& p : document->pages) {
    ++report->page_number;
    read_all_of(p, seen);
  }
  report->page_number = 0;
  find_named_parts(*document);
  for (QPDFExc& w : pdf.getWarnings())
    warnings.push_back(std::move(w));
  report->repaired = warnings.empty() ? 0 : 1;
  if (report->repaired) set_reason(report, words_of(warnings.front()));
  report->encrypted = pdf.isEncrypted() ? 1 : 0;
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

// The document written with a page tree of the output's pages and a
// catalogue made for them; the pages left out are null meanwhile, so that
// nothing that still points to one (a link, a structure element) brings it
// into the output. Then the document is as it was read.
void write_document(void* context, quireset_pdf_report* report) {
  const write_call& call = *static_cast<const write_call*>(context);
  quireset_pdf_document& d = *call.document;
  if (d.unusable) throw std::logic_error("an earlier output failed while it was written");
  QPDF& pdf = d.pdf;
  const size_t n = d.pages.size();
  std::vector<char> in(n, 0);
  std::vector<long> order;
  std::vector<QPDFObjectHandle> kids;
  order.reserve(call.count);
  kids.reserve(call.count);
  for (size_t i = 0; i < call.count; ++i) {
    const uint32_t p = call.pages[i];
    if (p > n) throw std::out_of_range("a page that the document does not have");
    if (p == 0) {
      kids.push_back(blank_page(pdf, d.pages.back()));
      order.push_back(-1);
      continue;
    }
    kids.push_back(d.pages[p - 1]);
    in[p - 1] = 1;
    order.push_back(static_cast<long>(p - 1));
  }
  d.unusable = true;
  QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
  node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(call.count)));
  node = pdf.makeIndirectObject(node);
  // Each output sets it again for its own pages.
  for (QPDFObjectHandle& page : kids)
    page.replaceKey("/Parent", node);
  changes c;
  QPDFObjectHandle catalog = output_catalog(d, node, order, in, c);
  for (size_t i = 0; i < n; ++i) {
    if (!in[i]) c.to_null(pdf, d.pages[i]);
  }
  c.set_key(pdf.getTrailer(), "/Root", catalog);
  // The writer gives /Size its value only where the trailer has one: a
  // trailer found while repairing may not.
  if (!pdf.getTrailer().hasKey("/Size"))
    c.set_key(pdf.getTrailer(), "/Size", QPDFObjectHandle::newInteger(0));

  pdf.getWarnings();
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  tell_progress(writer, *call.sink, call.count);
  writer.write();
  std::vector<QPDFExc> warnings = pdf.getWarnings();
  report->warnings = static_cast<long>(warnings.size());
  if (!warnings.empty()) set_reason(report, words_of(warnings.front()));
  c.undo(pdf);
  d.unusable = false;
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
}  // namespace quireset::pdf

extern "C" __attribute__((visibility("default"))) const quireset_pdf_api quireset_pdf_interface = {
    quireset_pdf_version,       sizeof(quireset_pdf_api),   quireset::pdf::open_entry,
    quireset::pdf::count_pages, quireset::pdf::write_entry, quireset::pdf::close_entry};
