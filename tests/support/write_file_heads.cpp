// Writes each head of the shared table of file heads (file_heads.h) into a
// file of its own, NAME.doc in FOLDER, so that suites outside C++ (the web
// page's browser tests) judge the same heads as the unit and program tests.
//
//   fcdoc_write_file_heads FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/file_heads.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fcdoc_write_file_heads FOLDER\n", stderr);
    return 2;
  }
  for (const fcdoc::testing_support::FileHead& c : fcdoc::testing_support::FileHeads()) {
    const std::string path = std::string(argv[1]) + "/" + c.name + ".doc";
    std::ofstream out(path, std::ios::binary);
    out.write(c.head.data(), static_cast<std::streamsize>(c.head.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "fcdoc_write_file_heads: %s could not be written\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
