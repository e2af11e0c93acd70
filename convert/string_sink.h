// A sink that collects the converted bytes in a string, for conversions in
// memory.
#pragma once

#include <string>

#include "convert/convert.h"

namespace fcdoc {

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  bool Write(const Byte* data, std::size_t size) override {
    text_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

 private:
  std::string& text_;
};

}  // namespace fcdoc
