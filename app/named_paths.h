// The documents the command line names, each looked at once (LookAtNamed),
// when it is first asked of, however often the run asks: the report whether
// it would be written over one of them, the run which of them to walk and
// the identity of each file, which no page replaces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/platform_files.h"

namespace fcdoc {

class NamedPaths {
 public:
  explicit NamedPaths(const std::vector<std::string>& paths)
      : paths_(paths), looks_(paths.size()) {}
  NamedPaths(const NamedPaths&) = delete;
  NamedPaths& operator=(const NamedPaths&) = delete;

  std::size_t size() const { return paths_.size(); }
  const std::string& path(std::size_t i) const { return paths_[i]; }
  // What stands at the `i`th path: looked at the first time it is asked for.
  const platform::NamedLook& Look(std::size_t i) {
    if (!looks_[i]) looks_[i] = platform::LookAtNamed(paths_[i]);
    return *looks_[i];
  }
  bool IsFolder(std::size_t i) { return Look(i).kind == platform::NamedLook::Kind::kFolder; }

 private:
  const std::vector<std::string>& paths_;
  std::vector<std::optional<platform::NamedLook>> looks_;
};

}  // namespace fcdoc
