// Where the page goes and what it is called.
#pragma once

#include <string>
#include <string_view>

namespace fcdoc {

// The document's path with the extension of its last component replaced by
// ".html", or ".html" appended when that component has no dot. Both "\" and
// "/" end a directory; a dot in a directory name is not an extension.
//   memo.doc -> memo.html      x.y.z -> x.y.html      dir.old\memo -> dir.old\memo.html
std::string MakeOutputPath(std::string_view document_path);

// The last component of the output path: what follows its last "\" or "/".
std::string_view DisplayNameOf(std::string_view output_path);

}  // namespace fcdoc
