// A plain model of the body rules, one byte at a time over the whole emitted
// stream, written for clarity rather than speed. The production converter must
// give exactly its bytes.
#pragma once

#include <string>
#include <string_view>

namespace fcdoc::test {

// The page text for a body (the bytes after the document header).
std::string ReferenceConvertBody(std::string_view body);

}  // namespace fcdoc::test
