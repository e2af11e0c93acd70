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

DocumentConverter::DocumentConverter(std::span<const Byte> head, const FileJudgement& judged) {
  held_ = std::min(head.size(), head_.size());
  std::copy_n(head.begin(), held_, head_.begin());
  judged_ = judged;
  verdict_ = judged.kind == FileJudgement::Kind::kForeign ? Verdict::kForeign : Verdict::kConvert;
}

void DocumentConverter::Decide() {
  judged_ = JudgeFile({head_.data(), held_});
  verdict_ = judged_.kind == FileJudgement::Kind::kForeign ? Verdict::kForeign : Verdict::kConvert;
}

bool DocumentConverter::Start(ByteSink& sink, std::string_view display_name, PageForm form) {
  page_.emplace(sink, display_name, form);
  return page_->Feed({head_.data(), held_});
}

}  // namespace fcdoc
