// The pages a batch has written, so that no document of the batch silently
// replaces the page of another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/platform_files.h"

namespace fcdoc {

// Each page is known by the file it is, so that two spellings of one page
// (./memo.html and memo.html, or MEMO.html where names are looked up without
// case) are one page, and with the document it came from: the same document
// named again may replace its own page.
class WrittenPages {
 public:
  // Room for `documents` pages, made at once: recording one then asks the
  // heap for nothing, so a page put in place is always recorded.
  explicit WrittenPages(std::size_t documents) { pages_.reserve(documents); }

  // Whether the file at `page` is a page this run wrote from a document
  // other than the one open as `document`.
  bool FromOtherDocument(const std::string& page, platform::FileHandle document) const;
  // Records the file at `page` as written from `document`.
  void Add(const std::string& page, platform::FileHandle document);
  // Makes room for one more page, for a run that does not know at the start
  // how many it will write (a folder walk): recording it then asks the heap
  // for nothing.
  void MakeRoomForOne() {
    if (pages_.size() == pages_.capacity()) pages_.reserve(pages_.capacity() * 2 + 16);
  }
  // Whether `page` is a page this run wrote.
  bool Holds(const platform::FileId& page) const { return Find(page) != nullptr; }

 private:
  struct Written {
    platform::FileId page;
    platform::FileId document;
  };
  static bool PageBefore(const Written& written, const platform::FileId& page) {
    return written.page < page;
  }
  const Written* Find(const platform::FileId& page) const;

  std::vector<Written> pages_;  // sorted by page
};

}  // namespace fcdoc
