// Output naming: where the page goes and what it is called.
#include "convert/convert.h"

namespace fcdoc {
namespace {

// The extension of a page of each form.
std::string_view PageExtension(PageForm form) { return form == PageForm::kText ? ".txt" : ".html"; }

}  // namespace

// A path that ends in a separator gives path.size(), an empty last component.
std::size_t LastComponentStart(std::string_view path, std::string_view separators) {
  const std::size_t separator = path.find_last_of(separators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string MakeOutputPath(std::string_view document_path, PageForm form) {
  const std::size_t dot = document_path.rfind('.');
  const bool has_extension =
      dot != std::string_view::npos && dot >= LastComponentStart(document_path);
  std::string output(has_extension ? document_path.substr(0, dot) : document_path);
  output += PageExtension(form);
  return output;
}

std::string_view DisplayNameOf(std::string_view output_path, std::string_view separators) {
  return output_path.substr(LastComponentStart(output_path, separators));
}

}  // namespace fcdoc
