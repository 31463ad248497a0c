// The PDF module on the PDF library's own classes: the document is read
// once and every page of it checked; each output is then written from the
// document itself, its page tree made of the output's pages for the time
// of the writing, so that what pages share (fonts, images, form fields) is
// written once an output and what the document holds besides its pages
// (bookmarks, layers, attachments, its information, its encryption) comes
// along.
#include "pdf/pdf_module.h"

#include <qpdf/Constants.h>
#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <malloc.h>
#include <algorithm>

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"

namespace quireset::pdf {

// The source failed: not the document's fault.
constexpr char source_failed_words[] = "the file could not be read";
struct source_failed : std::runtime_error {
  source_failed() : std::runtime_error(source_failed_words) {}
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
  // Each read of the source that fails is counted in failures.
  source_input(const quireset_pdf_source& source, uint64_t& failures);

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
  static constexpr qpdf_offset_t block_size = 16 * 1024;
  static constexpr size_t direct_read = 4 * 1024;

  char byte_at(qpdf_offset_t offset);
  void load(qpdf_offset_t offset);

  quireset_pdf_source source_;
  qpdf_offset_t size_;
  qpdf_offset_t at_ = 0;
  std::vector<char> block_ = std::vector<char>(block_size);
  qpdf_offset_t block_start_ = 0;
  qpdf_offset_t block_fill_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t& failures_;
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

source_input::source_input(const quireset_pdf_source& source, uint64_t& failures)
    : source_(source),
      size_(source.size > static_cast<uint64_t>(farthest)
                ? farthest
                : static_cast<qpdf_offset_t>(source.size)),
      failures_(failures) {}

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
    // A long read outside the block in memory (stream data, mostly) goes
    // straight into the caller's buffer: no copy, and no more bytes read
    // than asked for.
    const bool in_memory =
        block_fill_ > 0 && at_ >= block_start_ && at_ - block_start_ < block_fill_;
    if (!in_memory && length - done >= direct_read) {
      size_t part = length - done;
      if (static_cast<qpdf_offset_t>(part) > size_ - at_) part = static_cast<size_t>(size_ - at_);
      if (source_.read_at(source_.context, static_cast<uint64_t>(at_),
                          reinterpret_cast<uint8_t*>(buffer + done), part) != 0) {
        ++failures_;
        throw source_failed();
      }
      done += part;
      at_ += static_cast<qpdf_offset_t>(part);
      continue;
    }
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
    ++failures_;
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
  // The words are copied inside each handler: what an exception says lives
  // only as long as the exception does.
  auto keep = [report](int status, const char* words) {
    report->status = status;
    std::snprintf(report->reason, sizeof report->reason, "%s", words);
  };
  try {
    work(context, report);
    return report->status;
  } catch (const source_failed& e) {
    keep(quireset_pdf_read_failed, e.what());
  } catch (const sink_failed& e) {
    keep(quireset_pdf_write_failed, e.what());
  } catch (const QPDFExc& e) {
    keep(e.getErrorCode() == qpdf_e_password ? quireset_pdf_password : otherwise,
         e.getMessageDetail().empty() ? e.what() : e.getMessageDetail().c_str());
  } catch (const std::bad_alloc&) {
    keep(otherwise, "there is not enough memory");
  } catch (const std::exception& e) {
    keep(otherwise, e.what());
  } catch (...) {
    keep(otherwise, "the PDF library failed in a way it does not tell");
  }
  if (report->status == quireset_pdf_damaged && report->page_number > 0)
    report->status = quireset_pdf_page_unreadable;
  return report->status;
}

// The library's words on a warning or failure, without the name it gives
// the input.
std::string library_words(const QPDFExc& e) {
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
  std::vector<std::pair<QPDFObjectHandle, long>> to_visit;
  to_visit.emplace_back(top, 1);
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
  std::vector<QPDFObjectHandle> to_read;
  to_read.push_back(object);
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

// The writer holds each stream's data in a buffer of its own while it
// writes it: a megabyte an image. Handed back to the system at every free,
// each such buffer costs its page faults anew; kept in the process, the
// next stream takes the same pages.
void keep_freed_memory() {
  static bool done = false;
  if (done) return;
  done = true;
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// What open hands its work inside the trap, and gets back.
struct open_call {
  const quireset_pdf_source* source;
  quireset_pdf_document* document;
};

void open_document(void* context, quireset_pdf_report* report) {
  open_call& call = *static_cast<open_call*>(context);
  keep_freed_memory();
  auto document = std::make_unique<quireset_pdf_document>();
  QPDF& pdf = document->pdf;
  pdf.setSuppressWarnings(true);
  pdf.processInputSource(std::make_shared<source_input>(*call.source, document->source_failures));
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
    document->page_index.emplace(p.getObjGen(), static_cast<size_t>(i));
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
  // And what the catalogue and the trailer reach besides the pages
  // (bookmarks, names, the form): read now, what the library finds wrong
  // there is a repair of the document, not a surprise of the writing.
  read_all_of(pdf.getTrailer(), seen);
  find_named_parts(*document);
  for (QPDFExc& w : pdf.getWarnings())
    warnings.push_back(std::move(w));
  report->repaired = warnings.empty() ? 0 : 1;
  if (report->repaired) set_reason(report, library_words(warnings.front()));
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

// How many of the warnings the library gave while it wrote (from the
// from-th on) say that the source could not be read again as it was read:
// a read of it failed, or what was read was not what the open found there;
// the first one's words go in the report. A stream whose filter the writer
// could not undo, and which it wrote as it is stored instead, is the
// document's own damage, found the same on every read: not counted.
long read_warnings(quireset_pdf_document& d, size_t from, uint64_t failures_before,
                   quireset_pdf_report* report) {
  const bool source_failed = d.source_failures > failures_before;
  std::vector<QPDFExc> warnings = d.pdf.getWarnings();
  long counted = 0;
  for (size_t i = from; i < warnings.size(); ++i) {
    const std::string& detail = warnings[i].getMessageDetail();
    const bool undecodable = detail.rfind("error decoding stream data", 0) == 0 ||
                             detail.rfind("stream will be re-processed", 0) == 0;
    if (undecodable && !source_failed) continue;
    if (counted++ == 0) set_reason(report, library_words(warnings[i]));
  }
  if (counted == 0 && source_failed) {
    counted = 1;
    set_reason(report, source_failed_words);
  }
  return counted;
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
  const uint64_t failures = d.source_failures;
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  tell_progress(writer, *call.sink, call.count);
  writer.write();
  report->warnings = read_warnings(d, 0, failures, report);
  c.undo(pdf);
  d.unusable = false;
}

// Where a form's points go on a face: x' = a x + c y + e, y' = b x + d y + f.
struct placement {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// first, then second.
placement then(const placement& first, const placement& second) {
  const placement& s = second;
  const placement& p = first;
  return {s.a * p.a + s.c * p.b, s.b * p.a + s.d * p.b,       s.a * p.c + s.c * p.d,
          s.b * p.c + s.d * p.d, s.a * p.e + s.c * p.f + s.e, s.b * p.e + s.d * p.f + s.f};
}

// A page as a viewer shows it: the part of its media box its crop box
// keeps, turned by its rotation.
struct shown_page {
  QPDFObjectHandle::Rectangle box;
  int rotation;  // 0, 90, 180 or 270, clockwise
  double width;
  double height;
};

QPDFObjectHandle::Rectangle ordered(QPDFObjectHandle::Rectangle r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
          std::max(r.lly, r.ury)};
}

shown_page shown_of(QPDFObjectHandle page) {
  QPDFPageObjectHelper helper(page);
  QPDFObjectHandle media_box = helper.getMediaBox();
  QPDFObjectHandle::Rectangle media = media_box.isRectangle()
                                          ? ordered(media_box.getArrayAsRectangle())
                                          : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
  QPDFObjectHandle crop_box = page.getKey("/CropBox");
  shown_page shown{media, 0, 0, 0};
  if (crop_box.isRectangle()) {
    const QPDFObjectHandle::Rectangle crop = ordered(crop_box.getArrayAsRectangle());
    const QPDFObjectHandle::Rectangle both(
        std::max(crop.llx, media.llx), std::max(crop.lly, media.lly), std::min(crop.urx, media.urx),
        std::min(crop.ury, media.ury));
    if (both.urx > both.llx && both.ury > both.lly) shown.box = both;
  }
  QPDFObjectHandle rotate = page.getKey("/Rotate");
  if (rotate.isInteger()) {
    const long long r = ((rotate.getIntValue() % 360) + 360) % 360;
    shown.rotation = r % 90 == 0 ? static_cast<int>(r) : 0;
  }
  const double w = shown.box.urx - shown.box.llx;
  const double h = shown.box.ury - shown.box.lly;
  const bool across = shown.rotation == 90 || shown.rotation == 270;
  shown.width = across ? h : w;
  shown.height = across ? w : h;
  return shown;
}

// From the page's own space to the page as shown, its lower left corner at
// the origin.
placement upright(const shown_page& p) {
  const QPDFObjectHandle::Rectangle& r = p.box;
  switch (p.rotation) {
    case 90:
      return {0, -1, 1, 0, -r.lly, r.urx};
    case 180:
      return {-1, 0, 0, -1, r.urx, r.ury};
    case 270:
      return {0, 1, -1, 0, r.ury, -r.llx};
    default:
      return {1, 0, 0, 1, -r.llx, -r.lly};
  }
}

// The page's own content stream, made a form with the page's resources and
// box: nothing of the content is copied or decoded. A page whose content is
// several streams, or one another page has already taken, gets a stream of
// its own holding the content.
QPDFObjectHandle form_of(quireset_pdf_document& document, size_t index, const shown_page& shown) {
  if (document.forms.size() != document.pages.size()) document.forms.resize(document.pages.size());
  QPDFObjectHandle& form = document.forms[index];
  if (form.isInitialized()) return form;
  QPDFObjectHandle page = document.pages[index];
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream() && document.claimed.insert(contents.getObjGen()).second) {
    form = contents;
  } else {
    Pl_Buffer held("page content");
    if (contents.isStream() || contents.isArray()) {
      QPDFPageObjectHelper(page).pipeContents(&held);
    } else {
      held.finish();
    }
    form = QPDFObjectHandle::newStream(&document.pdf, held.getBufferSharedPointer());
  }
  // The names and a box the page has already are shared, not made anew:
  // a document of thousands of pages has as many forms.
  static const QPDFObjectHandle xobject = QPDFObjectHandle::newName("/XObject");
  static const QPDFObjectHandle form_name = QPDFObjectHandle::newName("/Form");
  QPDFObjectHandle dictionary = form.getDict();
  dictionary.replaceKey("/Type", xobject);
  dictionary.replaceKey("/Subtype", form_name);
  QPDFObjectHandle box = page.getKey("/CropBox");
  if (!box.isRectangle()) box = page.getKey("/MediaBox");
  bool same = box.isRectangle() && !box.isIndirect();
  if (same) {
    const QPDFObjectHandle::Rectangle r = ordered(box.getArrayAsRectangle());
    same = r.llx == shown.box.llx && r.lly == shown.box.lly && r.urx == shown.box.urx &&
           r.ury == shown.box.ury;
  }
  dictionary.replaceKey("/BBox", same ? box : QPDFObjectHandle::newArray(shown.box));
  dictionary.removeKey("/Matrix");
  QPDFObjectHandle resources = page.getKey("/Resources");
  dictionary.replaceKey("/Resources",
                        resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
  return form;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", v);
  // Trailing zeros say nothing.
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// The faces of one output, and where each source page landed on them.
struct laid_out {
  std::vector<QPDFObjectHandle> faces;
  struct landing {
    long face = -1;
    placement at;
    shown_page shown{};
  };
  std::vector<landing> landed;
};

// A destination in the source (an explicit one: page and view) for the
// output: the face that holds the page, the view's corner moved with the
// page. Names stay names: the output has the named destinations too. Null
// where the page is not in this output.
QPDFObjectHandle face_destination(quireset_pdf_document& document, const laid_out& out,
                                  QPDFObjectHandle dest, int depth = 0) {
  if (dest.isName()) return QPDFObjectHandle::newName(dest.getName());
  if (dest.isString()) return QPDFObjectHandle::newString(dest.getStringValue());
  if (dest.isDictionary() && depth == 0) {
    return face_destination(document, out, dest.getKey("/D"), 1);
  }
  if (!dest.isArray() || dest.getArrayNItems() < 2) return QPDFObjectHandle::newNull();
  QPDFObjectHandle target = dest.getArrayItem(0);
  if (!target.isIndirect()) return QPDFObjectHandle::newNull();
  const auto found = document.page_index.find(target.getObjGen());
  if (found == document.page_index.end()) return QPDFObjectHandle::newNull();
  const laid_out::landing& l = out.landed[found->second];
  if (l.face < 0) return QPDFObjectHandle::newNull();
  QPDFObjectHandle face = out.faces[static_cast<size_t>(l.face)];
  QPDFObjectHandle view = dest.getArrayItem(1);
  if (view.isName() && view.getName() == "/XYZ") {
    QPDFObjectHandle left = dest.getArrayItem(2);
    QPDFObjectHandle top = dest.getArrayItem(3);
    const double x = left.isNumber() ? left.getNumericValue() : l.shown.box.llx;
    const double y = top.isNumber() ? top.getNumericValue() : l.shown.box.ury;
    const placement& m = l.at;
    QPDFObjectHandle moved = QPDFObjectHandle::newArray();
    moved.appendItem(face);
    moved.appendItem(QPDFObjectHandle::newName("/XYZ"));
    moved.appendItem(QPDFObjectHandle::newReal(m.a * x + m.c * y + m.e, 2));
    moved.appendItem(QPDFObjectHandle::newReal(m.b * x + m.d * y + m.f, 2));
    moved.appendItem(QPDFObjectHandle::newNull());
    return moved;
  }
  QPDFObjectHandle whole = QPDFObjectHandle::newArray();
  whole.appendItem(face);
  whole.appendItem(QPDFObjectHandle::newName("/Fit"));
  return whole;
}

// Annotations copied with their page still point at the pages: each
// belongs to its face again, and a link (or a button's go-to) points at
// the face that holds its page, or nowhere.
void point_links(quireset_pdf_document& document, const laid_out& out, QPDFObjectHandle from,
                 QPDFObjectHandle to, QPDFObjectHandle face) {
  if (!from.isArray() || !to.isArray() || from.getArrayNItems() != to.getArrayNItems()) return;
  for (int i = 0; i < from.getArrayNItems(); ++i) {
    QPDFObjectHandle old_link = from.getArrayItem(i);
    QPDFObjectHandle new_link = to.getArrayItem(i);
    if (!old_link.isDictionary() || !new_link.isDictionary()) continue;
    if (old_link.hasKey("/P")) new_link.replaceKey("/P", face);
    if (old_link.hasKey("/Dest")) {
      new_link.replaceKey("/Dest", face_destination(document, out, old_link.getKey("/Dest")));
    }
    QPDFObjectHandle action = old_link.getKey("/A");
    QPDFObjectHandle new_action = new_link.getKey("/A");
    if (action.isDictionary() && new_action.isDictionary() &&
        action.getKey("/S").isNameAndEquals("/GoTo")) {
      new_action.replaceKey("/D", face_destination(document, out, action.getKey("/D")));
    }
  }
}

// The named destinations, each at the face that holds its page, into the
// booklet's catalog.
void carry_named_destinations(quireset_pdf_document& document, const laid_out& out,
                              QPDFObjectHandle root, QPDFObjectHandle catalog) {
  QPDF& pdf = document.pdf;
  QPDFObjectHandle names = root.getKey("/Names");
  if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
    QPDFNameTreeObjectHelper from(names.getKey("/Dests"), pdf, false);
    QPDFNameTreeObjectHelper made = QPDFNameTreeObjectHelper::newEmpty(pdf, false);
    for (auto& [key, value] : from)
      made.insert(key, face_destination(document, out, value));
    QPDFObjectHandle out_names = QPDFObjectHandle::newDictionary();
    out_names.replaceKey("/Dests", made.getObjectHandle());
    catalog.replaceKey("/Names", out_names);
  }
  QPDFObjectHandle old_style = root.getKey("/Dests");
  if (old_style.isDictionary()) {
    QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : old_style.ditems())
      made.replaceKey(key, face_destination(document, out, value));
    catalog.replaceKey("/Dests", pdf.makeIndirectObject(made));
  }
}

// The outline items under parent, as the source has them, each leading to
// the face that holds its page. Returns the first and last of them.
std::pair<QPDFObjectHandle, QPDFObjectHandle> carry_outline_items(
    quireset_pdf_document& document, const laid_out& out,
    std::vector<QPDFOutlineObjectHelper> items, QPDFObjectHandle parent) {
  QPDF& pdf = document.pdf;
  QPDFObjectHandle first;
  QPDFObjectHandle last;
  for (QPDFOutlineObjectHelper& item : items) {
    QPDFObjectHandle old_item = item.getObjectHandle();
    QPDFObjectHandle made = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle title = old_item.getKey("/Title");
    made.replaceKey("/Title", QPDFObjectHandle::newString(title.isString() ? title.getStringValue()
                                                                           : std::string()));
    made.replaceKey("/Parent", parent);
    QPDFObjectHandle dest = item.getDest();
    if (!dest.isNull()) made.replaceKey("/Dest", face_destination(document, out, dest));
    for (const char* key : {"/Count", "/F"}) {
      QPDFObjectHandle v = old_item.getKey(key);
      if (v.isInteger()) made.replaceKey(key, QPDFObjectHandle::newInteger(v.getIntValue()));
    }
    if (!first.isInitialized()) {
      first = made;
    } else {
      last.replaceKey("/Next", made);
      made.replaceKey("/Prev", last);
    }
    last = made;
    auto [kid_first, kid_last] = carry_outline_items(document, out, item.getKids(), made);
    if (kid_first.isInitialized()) {
      made.replaceKey("/First", kid_first);
      made.replaceKey("/Last", kid_last);
    }
  }
  return {first, last};
}

void carry_outlines(quireset_pdf_document& document, const laid_out& out,
                    QPDFObjectHandle catalog) {
  QPDFOutlineDocumentHelper from(document.pdf);
  if (!from.hasOutlines()) return;
  QPDFObjectHandle outlines = document.pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  auto [first, last] = carry_outline_items(document, out, from.getTopLevelOutlines(), outlines);
  if (!first.isInitialized()) return;
  outlines.replaceKey("/First", first);
  outlines.replaceKey("/Last", last);
  catalog.replaceKey("/Outlines", outlines);
}

// What write_faces hands its work inside the trap.
struct faces_call {
  quireset_pdf_document* document;
  const quireset_pdf_face* faces;
  size_t count;
  const quireset_pdf_sink* sink;
};

// While a booklet is written its own catalog is the document's; the
// document's own comes back however the writing ends.
struct catalog_swap {
  QPDF& pdf;
  QPDFObjectHandle root;
  catalog_swap(QPDF& document, QPDFObjectHandle catalog)
      : pdf(document), root(document.getTrailer().getKey("/Root")) {
    pdf.getTrailer().replaceKey("/Root", catalog);
    pdf.updateAllPagesCache();
  }
  catalog_swap(const catalog_swap&) = delete;
  catalog_swap& operator=(const catalog_swap&) = delete;
  ~catalog_swap() {
    try {
      pdf.getTrailer().replaceKey("/Root", root);
      pdf.updateAllPagesCache();
    } catch (...) {  // the document's own tree was walked once already
    }
  }
};

// The faces are laid out within the document itself: each page's content
// stream becomes the form its face places, and the booklet is written from
// a catalog of its own whose page tree holds the faces, so that nothing of
// a page is copied and what is on no face is not written.
void write_face_document(void* context, quireset_pdf_report* report) {
  const faces_call& call = *static_cast<const faces_call*>(context);
  quireset_pdf_document* document = call.document;
  QPDF& pdf = document->pdf;
  const quireset_pdf_face* faces = call.faces;
  const size_t count = call.count;
  const size_t pages = document->pages.size();
  if (document->page_index.empty()) {
    for (size_t i = 0; i < pages; ++i)
      document->page_index.emplace(document->pages[i].getObjGen(), i);
  }
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle catalog = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  // What the document says of itself as a whole, naming no page.
  for (const char* key :
       {"/Lang", "/ViewerPreferences", "/OCProperties", "/Metadata", "/PageLayout", "/PageMode"}) {
    if (root.hasKey(key)) catalog.replaceKey(key, root.getKey(key));
  }
  QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  // A portrait page: the face is the same paper across.
  const shown_page first = shown_of(document->pages.front());
  const double face_width = first.height;
  const double face_height = first.width;
  const double half = face_width / 2;
  // Every face has the same box, and its type: one object each.
  const QPDFObjectHandle face_box =
      QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, face_width, face_height));
  const QPDFObjectHandle page_name = QPDFObjectHandle::newName("/Page");
  laid_out made;
  made.landed.resize(pages);
  bool annotated = false;
  for (size_t i = 0; i < count; ++i) {
    const quireset_pdf_face& f = faces[i];
    std::string content;
    QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
    for (int slot = 0; slot < 2; ++slot) {
      const uint32_t p = slot == 0 ? f.left : f.right;
      if (p == 0) continue;
      if (p > pages) throw std::runtime_error("a face holds a page the document has not");
      const shown_page shown = shown_of(document->pages[p - 1]);
      if (shown.width <= 0 || shown.height <= 0) continue;
      const double scale = std::min(half / shown.width, face_height / shown.height);
      placement at =
          then(upright(shown), {scale, 0, 0, scale, slot * half + (half - scale * shown.width) / 2,
                                (face_height - scale * shown.height) / 2});
      if (f.turned) at = then(at, {-1, 0, 0, -1, face_width, face_height});
      const char* name = slot == 0 ? "/L" : "/R";
      forms.replaceKey(name, form_of(*document, p - 1, shown));
      content += "q " + number(at.a) + " " + number(at.b) + " " + number(at.c) + " " +
                 number(at.d) + " " + number(at.e) + " " + number(at.f) + " cm " + name + " Do Q\n";
      made.landed[p - 1] = {static_cast<long>(i), at, shown};
      annotated = annotated || document->pages[p - 1].getKey("/Annots").isArray();
    }
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", page_name);
    page.replaceKey("/Parent", tree);
    page.replaceKey("/MediaBox", face_box);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", forms);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page = pdf.makeIndirectObject(page);
    kids.appendItem(page);
    made.faces.push_back(page);
  }
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(count)));
  catalog.replaceKey("/Pages", tree);
  // Links and fields: copies of the page's own, moved with it onto its
  // face; the booklet's form holds the fields of its faces.
  if (annotated) {
    QPDFAcroFormDocumentHelper forms(pdf);
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (size_t p = 0; p < pages; ++p) {
      const laid_out::landing& l = made.landed[p];
      QPDFObjectHandle old_annotations = document->pages[p].getKey("/Annots");
      if (l.face < 0 || !old_annotations.isArray()) continue;
      QPDFObjectHandle face = made.faces[static_cast<size_t>(l.face)];
      std::vector<QPDFObjectHandle> new_annotations;
      std::vector<QPDFObjectHandle> new_fields;
      std::set<QPDFObjGen> old_fields;
      forms.transformAnnotations(old_annotations, new_annotations, new_fields, old_fields,
                                 QPDFMatrix(l.at.a, l.at.b, l.at.c, l.at.d, l.at.e, l.at.f));
      QPDFObjectHandle added = QPDFObjectHandle::newArray(new_annotations);
      point_links(*document, made, old_annotations, added, face);
      QPDFObjectHandle on_face = face.getKey("/Annots");
      if (!on_face.isArray()) {
        on_face = QPDFObjectHandle::newArray();
        face.replaceKey("/Annots", on_face);
      }
      for (QPDFObjectHandle& a : new_annotations)
        on_face.appendItem(a);
      for (QPDFObjectHandle& field : new_fields)
        if (!field.getKey("/Parent").isDictionary()) fields.appendItem(field);
    }
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isDictionary()) {
      QPDFObjectHandle own = form.shallowCopy();
      own.replaceKey("/Fields", fields);
      catalog.replaceKey("/AcroForm", pdf.makeIndirectObject(own));
    }
  }
  carry_named_destinations(*document, made, root, catalog);
  carry_outlines(*document, made, catalog);
  // The view the document opens at, on the face that holds its page.
  QPDFObjectHandle opening = root.getKey("/OpenAction");
  if (opening.isArray()) {
    QPDFObjectHandle at = face_destination(*document, made, opening);
    if (at.isArray()) catalog.replaceKey("/OpenAction", at);
  } else if (opening.isDictionary() && opening.getKey("/S").isNameAndEquals("/GoTo")) {
    QPDFObjectHandle at = face_destination(*document, made, opening.getKey("/D"));
    if (!at.isNull()) {
      QPDFObjectHandle action = opening.shallowCopy();
      action.replaceKey("/D", at);
      catalog.replaceKey("/OpenAction", action);
    }
  }
  // A source that packs its objects into streams is written so too.
  if (document->object_streams < 0) {
    document->object_streams = 0;
    for (auto& [object, entry] : pdf.getXRefTable()) {
      if (entry.getType() == 2) {
        document->object_streams = 1;
        break;
      }
    }
  }
  const catalog_swap swap(pdf, catalog);
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  if (document->object_streams == 1) writer.setObjectStreamMode(qpdf_o_generate);
  tell_progress(writer, *call.sink, count);
  const size_t warned = pdf.numWarnings();
  const uint64_t failures = document->source_failures;
  writer.write();
  report->warnings = read_warnings(*document, warned, failures, report);
}

// What shown_size hands its work inside the trap, and gets back.
struct size_call {
  const quireset_pdf_document* document;
  size_t index;
  shown_page shown;
};

void find_shown_size(void* context, quireset_pdf_report*) {
  size_call& c = *static_cast<size_call*>(context);
  c.shown = shown_of(c.document->pages[c.index]);
}

int shown_size_entry(const quireset_pdf_document* document, long page, double* width,
                     double* height) {
  if (page < 1 || page > static_cast<long>(document->pages.size())) return -1;
  size_call call{document, static_cast<size_t>(page - 1), {}};
  quireset_pdf_report report;
  if (trap(&report, quireset_pdf_failed, find_shown_size, &call) != quireset_pdf_ok) return -1;
  *width = call.shown.width;
  *height = call.shown.height;
  return 0;
}

int write_faces_entry(quireset_pdf_document* document, const quireset_pdf_face* faces, size_t count,
                      const quireset_pdf_sink* sink, quireset_pdf_report* report) {
  faces_call call{document, faces, count, sink};
  return trap(report, quireset_pdf_failed, write_face_document, &call);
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

extern "C" __attribute__((visibility("default")))
const quireset_pdf_api quireset_pdf_interface = {quireset_pdf_version,
                                                 sizeof(quireset_pdf_api),
                                                 quireset::pdf::open_entry,
                                                 quireset::pdf::count_pages,
                                                 quireset::pdf::write_entry,
                                                 quireset::pdf::close_entry,
                                                 quireset::pdf::shown_size_entry,
                                                 quireset::pdf::write_faces_entry};
