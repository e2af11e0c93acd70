// The pages a batch has written, so that no document of the batch silently
// replaces the page of another, and what else of the run a page may not
// replace: its documents and its report.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/platform_files.h"

namespace fcdoc {

// Each page is known by the file it is, so that two spellings of one page
// (./memo.html and memo.html, or MEMO.html where names are looked up without
// case) are one page, and with the document it came from: the same document
// named again may replace its own page. The file is its identity together
// with its times and size as it stood once placed, so that a file another
// program (another run, say) made later under the same number, once the page
// was replaced, is not taken for it.
class WrittenPages {
 public:
  // Room for `documents` pages, made at once: recording one then asks the
  // heap for nothing, so a page put in place is always recorded.
  explicit WrittenPages(std::size_t documents) { pages_.reserve(documents); }

  // The document whose page the file `page` (as a look at it saw it) is, when
  // it is a page this run wrote from another document than `document`; null
  // otherwise.
  const std::string* FromOtherDocument(const platform::FileState& page,
                                       const platform::FileId& document) const;
  // Records `page`, as it stood once placed, as written from `document`, shown
  // as `shown`. Asks the heap for nothing once room was made.
  void Add(const platform::FileState& page, const platform::FileId& document, std::string&& shown);
  // Makes room for one more page, for a run that does not know at the start
  // how many it will write (a folder walk): recording it then asks the heap
  // for nothing.
  void MakeRoomForOne() {
    if (pages_.size() == pages_.capacity()) pages_.reserve(pages_.capacity() * 2 + 16);
  }
  // Whether the file, as it is now, is a page this run wrote.
  bool Holds(const platform::FileState& page) const { return Find(page) != nullptr; }

  // The run's documents named on the command line, and its report: a page
  // never replaces them.
  void AddNamedDocument(const platform::FileId& document) { named_.push_back(document); }
  bool IsNamedDocument(const platform::FileId& file) const;
  void SetReport(const platform::FileId& report) {
    report_ = report;
    has_report_ = true;
  }
  bool IsReport(const platform::FileId& file) const { return has_report_ && file == report_; }

 private:
  struct Written {
    platform::FileState page;
    platform::FileId document;
    std::string shown;
  };
  static bool PageBefore(const Written& written, const platform::FileId& page) {
    return written.page.file < page;
  }
  const Written* Find(const platform::FileState& page) const;

  std::vector<Written> pages_;  // sorted by the page's identity
  std::vector<platform::FileId> named_;
  platform::FileId report_;
  bool has_report_ = false;
};

}  // namespace fcdoc
