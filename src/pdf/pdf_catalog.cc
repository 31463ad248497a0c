// What a document holds besides its pages, made to fit an output of some
// of them. The document's catalogue is copied for each output, never
// changed in place: only form fields, which are shared objects, have their
// /Kids changed for an output, and changed back after it.
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <set>

#include "pdf/pdf_document.h"

namespace quireset::pdf {

void changes::set_key(QPDFObjectHandle dictionary, const std::string& key, QPDFObjectHandle value) {
  keys_.push_back({dictionary, key, dictionary.getKey(key)});
  if (value.isNull()) {
    dictionary.removeKey(key);
  } else {
    dictionary.replaceKey(key, value);
  }
}

void changes::to_null(QPDF& pdf, QPDFObjectHandle object) {
  objects_.emplace_back(object.getObjGen(), object.shallowCopy());
  pdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
}

void changes::undo(QPDF& pdf) {
  for (auto o = objects_.rbegin(); o != objects_.rend(); ++o)
    pdf.replaceObject(o->first, o->second);
  for (auto k = keys_.rbegin(); k != keys_.rend(); ++k) {
    if (k->old.isNull()) {
      k->dictionary.removeKey(k->key);
    } else {
      k->dictionary.replaceKey(k->key, k->old);
    }
  }
  objects_.clear();
  keys_.clear();
}

namespace {

// The key a named destination is found by: a name (/Dests) or a string
// (the name tree), the name's bytes either way.
std::string name_key(QPDFObjectHandle name) {
  if (name.isName()) return name.getName().substr(1);
  return name.getStringValue();
}

// Each key and value of a name tree, in the tree's order, without
// recursion; a node met again is passed over.
template <typename F>
void each_name(QPDFObjectHandle root, F&& f) {
  std::vector<QPDFObjectHandle> to_visit{root};
  std::set<QPDFObjGen> seen;
  while (!to_visit.empty()) {
    QPDFObjectHandle node = to_visit.back();
    to_visit.pop_back();
    if (!node.isDictionary()) continue;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle names = node.getKey("/Names");
    if (names.isArray()) {
      const int n = names.getArrayNItems();
      for (int i = 0; i + 1 < n; i += 2) {
        QPDFObjectHandle key = names.getArrayItem(i);
        if (key.isString()) f(key, names.getArrayItem(i + 1));
      }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
        to_visit.push_back(kids.getArrayItem(i));
    }
  }
}

// The page an action leads to: a go-to within the document; -1 otherwise.
long action_page(const quireset_pdf_document& d, QPDFObjectHandle action) {
  if (!action.isDictionary()) return -1;
  QPDFObjectHandle kind = action.getKey("/S");
  if (!kind.isName() || kind.getName() != "/GoTo") return -1;
  return destination_page(d, action.getKey("/D"));
}

// The page an outline item leads to, by its destination or its action.
long item_page(const quireset_pdf_document& d, QPDFObjectHandle item) {
  if (item.hasKey("/Dest")) return destination_page(d, item.getKey("/Dest"));
  return action_page(d, item.getKey("/A"));
}

bool kept(const std::vector<char>& in, long page) {
  return page < 0 || in[static_cast<size_t>(page)] != 0;
}

// A copy of a dictionary without the keys named.
QPDFObjectHandle copy_without(QPDFObjectHandle dictionary,
                              std::initializer_list<const char*> keys) {
  QPDFObjectHandle copy = dictionary.shallowCopy();
  for (const char* key : keys)
    copy.removeKey(key);
  return copy;
}

// The bookmarks of an output: the items that lead to its pages, or to no
// page, in their order; an item left out gives its place to those of its
// items that stay. Made anew, so that the document's own stay as they are.
QPDFObjectHandle outlines_for(quireset_pdf_document& d, QPDFObjectHandle outlines,
                              const std::vector<char>& in) {
  if (!outlines.isDictionary() || !outlines.getKey("/First").isDictionary()) return outlines;
  struct item {
    QPDFObjectHandle source;
    bool open;
    std::vector<size_t> kids;
    long visible;
    QPDFObjectHandle made;
  };
  std::vector<item> items{{outlines, true, {}, 0, {}}};
  std::vector<std::pair<QPDFObjectHandle, size_t>> to_visit{{outlines.getKey("/First"), 0}};
  std::set<QPDFObjGen> seen;
  while (!to_visit.empty()) {
    auto [source, parent] = to_visit.back();
    to_visit.pop_back();
    if (!source.isDictionary()) continue;
    if (source.isIndirect() && !seen.insert(source.getObjGen()).second) continue;
    to_visit.emplace_back(source.getKey("/Next"), parent);
    size_t under = parent;
    if (kept(in, item_page(d, source))) {
      QPDFObjectHandle count = source.getKey("/Count");
      items.push_back({source, count.isInteger() && count.getIntValue() > 0, {}, 0, {}});
      under = items.size() - 1;
      items[parent].kids.push_back(under);
    }
    to_visit.emplace_back(source.getKey("/First"), under);
  }
  // An item's kids come after it: counted from the last one back.
  for (size_t i = items.size(); i-- > 0;) {
    for (const size_t k : items[i].kids)
      items[i].visible += 1 + (items[k].open ? items[k].visible : 0);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].made = d.pdf.makeIndirectObject(
        copy_without(items[i].source, {"/Parent", "/First", "/Last", "/Next", "/Prev", "/Count"}));
  }
  for (item& it : items) {
    if (it.kids.empty()) continue;
    it.made.replaceKey("/First", items[it.kids.front()].made);
    it.made.replaceKey("/Last", items[it.kids.back()].made);
    it.made.replaceKey("/Count", QPDFObjectHandle::newInteger(it.open ? it.visible : -it.visible));
    for (size_t k = 0; k < it.kids.size(); ++k) {
      QPDFObjectHandle kid = items[it.kids[k]].made;
      kid.replaceKey("/Parent", it.made);
      if (k > 0) kid.replaceKey("/Prev", items[it.kids[k - 1]].made);
      if (k + 1 < it.kids.size()) kid.replaceKey("/Next", items[it.kids[k + 1]].made);
    }
  }
  return items[0].made;
}

// The named destinations of an output, as one node of a name tree: those
// that lead to its pages, or to no page.
QPDFObjectHandle name_tree_for(quireset_pdf_document& d, QPDFObjectHandle tree,
                               const std::vector<char>& in) {
  std::vector<QPDFObjectHandle> names;
  each_name(tree, [&](QPDFObjectHandle key, QPDFObjectHandle value) {
    if (!kept(in, destination_page(d, value))) return;
    names.push_back(key);
    names.push_back(value);
  });
  QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
  node.replaceKey("/Names", QPDFObjectHandle::newArray(names));
  return d.pdf.makeIndirectObject(node);
}

QPDFObjectHandle old_dests_for(quireset_pdf_document& d, QPDFObjectHandle dests,
                               const std::vector<char>& in) {
  if (!dests.isDictionary()) return dests;
  QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
  for (auto& [key, value] : dests.ditems()) {
    if (kept(in, destination_page(d, value))) made.replaceKey(key, value);
  }
  return d.pdf.makeIndirectObject(made);
}

// Which fields stay in an output: a widget when its page does, a field
// when any of its kids does, a field with no widget at all always. A field
// that stays loses the kids that do not (its /Kids changed for this output
// alone, in c). Without recursion; a field met again while it is being
// looked at (a loop) stays as it is.
class field_filter {
 public:
  field_filter(quireset_pdf_document& d, const std::vector<char>& in, changes& c)
      : d_(d), in_(in), c_(c) {}

  bool stays(QPDFObjectHandle field) {
    std::vector<std::pair<QPDFObjectHandle, bool>> to_visit{{field, false}};
    while (!to_visit.empty()) {
      auto [node, kids_done] = to_visit.back();
      to_visit.pop_back();
      if (!node.isDictionary() || !node.isIndirect()) continue;
      const QPDFObjGen og = node.getObjGen();
      if (!kids_done) {
        if (state_.count(og)) continue;
        state_[og] = looking;
        to_visit.emplace_back(node, true);
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
          for (auto& kid : kids.aitems())
            to_visit.emplace_back(kid, false);
        }
        continue;
      }
      state_[og] = decide(node);
    }
    return field_stays(field);
  }

 private:
  enum : char { looking = 1, stays_in = 2, left_out = 3 };

  bool field_stays(QPDFObjectHandle node) {
    if (!node.isDictionary() || !node.isIndirect()) return true;
    auto at = state_.find(node.getObjGen());
    return at == state_.end() || at->second != left_out;
  }

  char decide(QPDFObjectHandle node) {
    auto widget = d_.widget_page.find(node.getObjGen());
    const bool is_widget = widget != d_.widget_page.end();
    bool any = is_widget && in_[widget->second] != 0;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray() || kids.getArrayNItems() == 0)
      return any || !is_widget ? stays_in : left_out;
    std::vector<QPDFObjectHandle> staying;
    for (auto& kid : kids.aitems()) {
      if (field_stays(kid)) staying.push_back(kid);
    }
    any = any || !staying.empty();
    if (!any) return left_out;
    if (staying.size() != static_cast<size_t>(kids.getArrayNItems()))
      c_.set_key(node, "/Kids", QPDFObjectHandle::newArray(staying));
    return stays_in;
  }

  quireset_pdf_document& d_;
  const std::vector<char>& in_;
  changes& c_;
  std::map<QPDFObjGen, char> state_;
};

// The form of an output: the fields that stay, each once; none left of a
// form that had some, no form.
QPDFObjectHandle form_for(quireset_pdf_document& d, QPDFObjectHandle form,
                          const std::vector<char>& in, changes& c) {
  if (!form.isDictionary()) return form;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray() || fields.getArrayNItems() == 0) return form;
  field_filter filter(d, in, c);
  std::vector<QPDFObjectHandle> staying;
  for (auto& field : fields.aitems()) {
    if (filter.stays(field)) staying.push_back(field);
  }
  if (staying.empty()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle made = form.shallowCopy();
  made.replaceKey("/Fields", QPDFObjectHandle::newArray(staying));
  QPDFObjectHandle order = form.getKey("/CO");
  if (order.isArray()) {
    std::vector<QPDFObjectHandle> calculated;
    for (auto& field : order.aitems()) {
      if (filter.stays(field)) calculated.push_back(field);
    }
    made.replaceKey("/CO", QPDFObjectHandle::newArray(calculated));
  }
  return made;
}

std::string key_text(QPDFObjectHandle label, const char* key) {
  QPDFObjectHandle value = label.getKey(key);
  return value.isNull() ? std::string() : value.unparseBinary();
}

long long label_start(QPDFObjectHandle label) {
  QPDFObjectHandle start = label.getKey("/St");
  return start.isInteger() ? start.getIntValue() : 1;
}

// The page labels of an output: each page keeps its label (a blank page
// has none), ranges made anew where the labels no longer run on.
QPDFObjectHandle labels_for(quireset_pdf_document& d, const std::vector<long>& order) {
  QPDFPageLabelDocumentHelper labels(d.pdf);
  std::vector<QPDFObjectHandle> numbers;
  QPDFObjectHandle last;
  long long last_at = -1;
  for (size_t j = 0; j < order.size(); ++j) {
    QPDFObjectHandle label = QPDFObjectHandle::newDictionary();
    if (order[j] >= 0) {
      std::vector<QPDFObjectHandle> range;
      const long long at = static_cast<long long>(j);
      labels.getLabelsForPageRange(order[j], order[j], at, range);
      if (range.size() == 2 && range[1].isDictionary()) label = range[1];
    }
    const long long at = static_cast<long long>(j);
    if (last_at >= 0 && key_text(label, "/S") == key_text(last, "/S") &&
        key_text(label, "/P") == key_text(last, "/P") &&
        (label.getKey("/S").isNull() || label_start(label) == label_start(last) + (at - last_at))) {
      continue;
    }
    numbers.push_back(QPDFObjectHandle::newInteger(at));
    numbers.push_back(label);
    last = label;
    last_at = at;
  }
  QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
  tree.replaceKey("/Nums", QPDFObjectHandle::newArray(numbers));
  return d.pdf.makeIndirectObject(tree);
}

}  // namespace

long destination_page(const quireset_pdf_document& d, QPDFObjectHandle destination) {
  // A name leads to a dictionary or an array, a dictionary to an array.
  for (int step = 0; step < 3; ++step) {
    if (destination.isName() || destination.isString()) {
      auto found = d.named.find(name_key(destination));
      if (found == d.named.end()) return -1;
      destination = found->second;
    } else if (destination.isDictionary()) {
      destination = destination.getKey("/D");
    } else if (destination.isArray() && destination.getArrayNItems() > 0) {
      QPDFObjectHandle page = destination.getArrayItem(0);
      if (!page.isIndirect()) return -1;
      auto at = d.page_index.find(page.getObjGen());
      return at == d.page_index.end() ? -1 : static_cast<long>(at->second);
    } else {
      return -1;
    }
  }
  return -1;
}

void find_named_parts(quireset_pdf_document& d) {
  QPDFObjectHandle root = d.pdf.getRoot();
  QPDFObjectHandle dests = root.getKey("/Dests");
  if (dests.isDictionary()) {
    for (auto& [key, value] : dests.ditems())
      d.named.emplace(key.substr(1), value);
  }
  QPDFObjectHandle names = root.getKey("/Names");
  if (names.isDictionary()) {
    each_name(names.getKey("/Dests"), [&](QPDFObjectHandle key, QPDFObjectHandle value) {
      d.named.emplace(name_key(key), value);
    });
  }
  for (size_t i = 0; i < d.pages.size(); ++i) {
    QPDFObjectHandle annotations = d.pages[i].getKey("/Annots");
    if (!annotations.isArray()) continue;
    for (auto& a : annotations.aitems()) {
      if (!a.isIndirect() || !a.isDictionary()) continue;
      QPDFObjectHandle kind = a.getKey("/Subtype");
      if (kind.isName() && kind.getName() == "/Widget") d.widget_page.emplace(a.getObjGen(), i);
    }
  }
}

QPDFObjectHandle output_catalog(quireset_pdf_document& d, QPDFObjectHandle pages_node,
                                const std::vector<long>& order, const std::vector<char>& in,
                                changes& c) {
  QPDFObjectHandle root = d.pdf.getRoot();
  QPDFObjectHandle catalog = root.shallowCopy();
  catalog.replaceKey("/Pages", pages_node);

  bool same_order = order.size() == d.pages.size();
  for (size_t j = 0; same_order && j < order.size(); ++j)
    same_order = order[j] == static_cast<long>(j);
  if (!same_order && root.hasKey("/PageLabels")) {
    catalog.replaceKey("/PageLabels", labels_for(d, order));
  }

  bool all_in = true;
  for (const char page : in)
    all_in = all_in && page != 0;
  if (all_in) return d.pdf.makeIndirectObject(catalog);

  if (root.hasKey("/Outlines"))
    catalog.replaceKey("/Outlines", outlines_for(d, root.getKey("/Outlines"), in));
  if (root.hasKey("/Dests"))
    catalog.replaceKey("/Dests", old_dests_for(d, root.getKey("/Dests"), in));
  QPDFObjectHandle names = root.getKey("/Names");
  if (names.isDictionary() && names.hasKey("/Dests")) {
    QPDFObjectHandle made = names.shallowCopy();
    made.replaceKey("/Dests", name_tree_for(d, names.getKey("/Dests"), in));
    catalog.replaceKey("/Names", made);
  }
  QPDFObjectHandle opening = root.getKey("/OpenAction");
  if (!opening.isNull()) {
    const long page = opening.isArray() ? destination_page(d, opening) : action_page(d, opening);
    if (!kept(in, page)) catalog.removeKey("/OpenAction");
  }
  if (root.hasKey("/AcroForm")) {
    QPDFObjectHandle form = form_for(d, root.getKey("/AcroForm"), in, c);
    if (form.isNull()) {
      catalog.removeKey("/AcroForm");
    } else {
      catalog.replaceKey("/AcroForm", form);
    }
  }
  return d.pdf.makeIndirectObject(catalog);
}

}  // namespace quireset::pdf
