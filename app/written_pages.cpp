/*
 * Keeps one entry for each page in a vector sorted by page identity, which lookup and insertion
 * both search by halving. Where an identity cannot be had, the query answers false and the
 * recording does nothing.
 */
#include "app/written_pages.h"

#include <algorithm>

namespace fcdoc {
const WrittenPages::Written* WrittenPages::Find(const platform::FileId& page) const {
  const auto at = std::lower_bound(pages_.begin(), pages_.end(), page, PageBefore);
  return at != pages_.end() && at->page == page ? &*at : nullptr;
}

bool WrittenPages::FromOtherDocument(const std::string& page, platform::FileHandle document) const {
  platform::FileId page_id, document_id;
  if (!platform::FileIdOf(page, page_id) || !platform::FileIdOf(document, document_id)) return false;
  const Written* written = Find(page_id);
  return written != nullptr && written->document != document_id;
}

void WrittenPages::Add(const std::string& page, platform::FileHandle document) {
  platform::FileId page_id, document_id;
  if (!platform::FileIdOf(page, page_id) || !platform::FileIdOf(document, document_id)) return;
  const auto at = std::lower_bound(pages_.begin(), pages_.end(), page_id, PageBefore);
  // A page written again only changes its document; a new one goes in at the lower bound, which
  // keeps the order Find needs.
  if (at != pages_.end() && at->page == page_id) {
    at->document = document_id;
  } else {
    pages_.insert(at, {page_id, document_id});
  }
}

}  // namespace fcdoc
