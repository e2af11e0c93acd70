/*
 * Keeps sample file beginnings in one table, each with the kind expected for it and whether a file
 * that starts so is refused, and lends callers a read-only view of it. The table is built on the
 * first call and later calls share it. The rows draw on a helper for runs of NUL bytes and on one
 * wording for heads that have content but match no known format.
 */
#include "tests/support/file_heads.h"

#include <array>

namespace fcdoc::testing_support {
namespace {

// A plain literal turned into a std::string ends at its first NUL, so zero bytes at the end of a
// head are added from here: "\x1F\x8B\x08" + Zeros(5) is 8 bytes long.
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

constexpr const char* kUnsigned = "no First Choice signature";

}  // namespace

std::span<const FileHead> FileHeads() {
  // The number must follow the rows: too small does not compile, too large leaves entries at the
  // end with a null name. A head with a NUL inside its literal passes its length, as "II*\0\x08"
  // passes 5; a wrong length would cut the head or read past the literal. "\x7F" "ELF" is split
  // because a hex escape takes in every hex digit after it, and E is one.
  static const std::array<FileHead, 46> kHeads = {{
      {"ole2", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "Microsoft Word 97-2003 or other OLE2 file", true},
      {"zip", "PK\x03\x04", "ZIP package such as docx or odt", true},
      {"rtf", "{\\rtf1\\ansi", "RTF document", true},
      {"pdf", "%PDF-1.4", "PDF document", true},
      {"wordperfect", "\xFFWPC", "WordPerfect document", true},
      {"word_dos_31", std::string("1\xBE", 2) + Zeros(2), "Word for DOS or Windows Write document", true},
      {"word_dos_32", std::string("2\xBE", 2) + Zeros(2), "Word for DOS or Windows Write document", true},
      {"winword_9b", "\x9B\xA5", "Word for Windows 1.x or 2.x document", true},
      {"winword_db", "\xDB\xA5", "Word for Windows 1.x or 2.x document", true},
      {"jpeg", "\xFF\xD8\xFF\xE0" + Zeros(2) + "JFIF", "JPEG image", true},
      {"png", "\x89PNG\r\n\x1A\n" + Zeros(3) + "\rIHDR", "PNG image", true},
      {"gif87", "GIF87a\x01", "GIF image", true},
      {"gif89", "GIF89a\x01", "GIF image", true},
      {"tiff_intel", std::string("II*\0\x08", 5), "TIFF image", true},
      {"tiff_motorola", std::string("MM\0*\0", 5), "TIFF image", true},
      {"gzip", "\x1F\x8B\x08" + Zeros(5), "gzip archive", true},
      {"bzip2", "BZh91AY&SY\x01", "bzip2 archive", true},
      {"bzip2_empty", "BZh9\x17\x72\x45\x38\x50\x90" + Zeros(4), "bzip2 archive", true},
      {"xz", std::string("\xFD" "7zXZ\0\0\x04", 8), "xz archive", true},
      {"sevenzip", "7z\xBC\xAF\x27\x1C" + Zeros(2), "7-Zip archive", true},
      {"rar4", std::string("Rar!\x1A\x07\0", 7), "RAR archive", true},
      {"rar5", std::string("Rar!\x1A\x07\x01\0", 8), "RAR archive", true},
      {"elf", "\x7F" "ELF\x02\x01\x01", "ELF executable", true},
      {"dos_exe", std::string("MZ\x90\0\x03\0\0\0\x04\0", 10), "DOS or Windows executable", true},
      {"dos_exe_full_page", std::string("MZ\0\x01\x10\0", 6), "DOS or Windows executable", true},
      {"html_own_page", "<HTML>\n<HEAD><TITLE>memo.html</TITLE>", "HTML page", true},
      {"html_doctype", "<!DOCTYPE html>\n<html lang=en>", "HTML page", true},
      {"html_lower_bom", "\xEF\xBB\xBF<html>\n", "HTML page", true},
      {"html_attribute", "<html lang=\"de\">", "HTML page", true},
      // Near misses: text, or a signature cut short or changed, converts.
      {"ole2_cut", "\xD0\xCF\x11\xE0\xA1\xB1\x1A", kUnsigned, false},
      {"zip_other", "PK\x05\x06", kUnsigned, false},
      {"rtf_upper", "{\\RTF", kUnsigned, false},
      {"word_dos_nonzero", "1\xBE\x01", kUnsigned, false},
      {"text", "Dear Sir, thank you for your letter", kUnsigned, false},
      {"text_mz", "MZ is where I was born", kUnsigned, false},
      {"mz_no_pages", std::string("MZ\x10\0\0\0", 6), kUnsigned, false},
      {"text_gif", "GIF89 photos of the trip", kUnsigned, false},
      {"text_bzh", "BZh9 is not a bzip2 file", kUnsigned, false},
      {"text_html_word", "<htmlish> notes", kUnsigned, false},
      {"text_html_inside", "notes on <html> tags", kUnsigned, false},
      {"jpeg_cut", "\xFF\xD8", kUnsigned, false},
      {"elf_lower", "\x7F" "elf", kUnsigned, false},
      {"rar_cut", "Rar!\x1A", kUnsigned, false},
      {"unknown", "\x8D\x8D\x8D\x8D", kUnsigned, false},
      {"one_byte", "x", kUnsigned, false},
      {"empty", "", "empty file", false},
  }};
  // The view stays valid until the program ends, because the array is static.
  return kHeads;
}

}  // namespace fcdoc::testing_support
