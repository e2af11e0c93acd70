// A whole document into its page: its first bytes held back until they tell
// whether the file is a First Choice document at all, then the page.
#include <algorithm>

#include "convert/convert.h"

namespace fcdoc {

std::size_t DocumentConverter::Judge(std::span<const Byte> bytes) {
  if (verdict_ != Verdict::kUndecided) return 0;
  const std::size_t take = std::min(bytes.size(), head_.size() - held_);
  std::copy_n(bytes.begin(), take, head_.begin() + static_cast<std::ptrdiff_t>(held_));
  held_ += take;
  if (held_ == head_.size()) Decide();
  return take;
}

void DocumentConverter::JudgeAtEnd() {
  if (verdict_ == Verdict::kUndecided) Decide();
}

void DocumentConverter::Decide() {
  foreign_kind_ = ForeignDocumentKind({head_.data(), held_});
  verdict_ = foreign_kind_.empty() ? Verdict::kConvert : Verdict::kForeign;
}

bool DocumentConverter::Start(ByteSink& sink, std::string_view display_name, PageForm form) {
  page_.emplace(sink, display_name, form);
  return page_->Feed({head_.data(), held_});
}

}  // namespace fcdoc
