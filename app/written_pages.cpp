#include "app/written_pages.h"

#include <algorithm>

namespace fcdoc {

namespace {

// Whether `seen` is the page recorded as `placed`: the same file, as it stood
// once placed. A page recorded by its identity alone (where the system keeps
// no number for two files soon, see PlacePage) is that file whatever its times.
bool SamePage(const platform::FileState& placed, const platform::FileState& seen) {
  const bool identity_alone = placed.size == 0 && placed.write_time == 0 && placed.change_time == 0;
  return identity_alone ? placed.file == seen.file : placed == seen;
}

}  // namespace

const WrittenPages::Written* WrittenPages::Find(const platform::FileState& page) const {
  const auto at = std::lower_bound(pages_.begin(), pages_.end(), page.file, PageBefore);
  return at != pages_.end() && SamePage(at->page, page) ? &*at : nullptr;
}

const std::string* WrittenPages::FromOtherDocument(const platform::FileState& page,
                                                   const platform::FileId& document) const {
  const Written* written = Find(page);
  return written != nullptr && written->document != document ? &written->shown : nullptr;
}

void WrittenPages::Add(const platform::FileState& page, const platform::FileId& document,
                       std::string&& shown) {
  if (page.file == platform::FileId{}) return;  // not seen in place: not known as the run's
  const auto at = std::lower_bound(pages_.begin(), pages_.end(), page.file, PageBefore);
  if (at != pages_.end() && at->page.file == page.file) {
    at->page = page;
    at->document = document;
    at->shown = std::move(shown);
  } else {
    pages_.insert(at, {page, document, std::move(shown)});
  }
}

bool WrittenPages::IsNamedDocument(const platform::FileId& file) const {
  return std::find(named_.begin(), named_.end(), file) != named_.end();
}

}  // namespace fcdoc
