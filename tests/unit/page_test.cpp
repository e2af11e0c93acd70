// The page around the body: the title, the refusal of foreign files, and the
// whole-document converter that both front ends use.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/file_heads.h"
#include "tests/support/in_memory.h"

namespace fcdoc {
namespace {

std::span<const Byte> Bytes(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

struct TitleCase {
  const char* name;
  const char* display_name;
  const char* title;
};

const TitleCase kTitleCases[] = {
    {"ascii", "memo.html", "memo.html"},
    {"markup", "a<b>&c.html", "a&lt;b&gt;&amp;c.html"},
    {"two_byte_utf8", "M\xC3\xBCller.html", "M&#0252;ller.html"},
    {"greek", "\xCE\x95\xCE\xBB.html", "&#0917;&#0955;.html"},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC.html", "&#26085;&#26412;.html"},
    {"emoji", "\xF0\x9F\x93\x84.html", "&#128196;.html"},
    // Seven digits: the first and the last code point of the last plane.
    {"plane_16", "\xF4\x80\x80\x80.html", "&#1048576;.html"},
    {"last_code_point", "\xF4\x8F\xBF\xBF.html", "&#1114111;.html"},
    {"fullwidth_solidus", "a\xEF\xBC\x8F" "b.html", "a&#65295;b.html"},
    // Bytes that are not UTF-8 are code page 437 characters, one each.
    {"cp437_u_umlaut", "M\x81ller.html", "M&#0252;ller.html"},
    {"cp437_box", "\xB3\xB0.html", "&#9474;&#9617;.html"},
    // Where the bytes happen to form UTF-8, they are read as UTF-8.
    {"utf8_first", "\xC9\xCD\xBB.html", "&#9556;&#0891;.html"},
    {"cut_sequence", "a\xC3.html", "a&#9500;.html"},
    {"stray_continuation", "\xBC" "a.html", "&#9565;a.html"},
    {"overlong_slash", "\xC0\xAF.html", "&#9492;&#0187;.html"},
    {"surrogate", "\xED\xA0\x80.html", "&#0966;&#0225;&#0199;.html"},
    {"past_unicode", "\xF4\x90\x80\x80.html", "&#8992;&#0201;&#0199;&#0199;.html"},
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class PageTitles : public testing::TestWithParam<TitleCase> {};

TEST_P(PageTitles, AsciiWithReferences) {
  EXPECT_EQ(PageTitle(GetParam().display_name), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Table, PageTitles, testing::ValuesIn(kTitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageFrame, OpeningAndClosingLines) {
  EXPECT_EQ(PageOpening("a&b.html"),
            "<HTML>\n<HEAD><TITLE>a&amp;b.html</TITLE></HEAD>\n<BODY>\n<PRE>\n\n");
  EXPECT_EQ(PageClosing(), "\n\n</PRE>\n</BODY>\n</HTML>\n");
}

using testing_support::FileHead;
using testing_support::FileHeads;

class FileJudgements : public testing::TestWithParam<FileHead> {};

// Each head is judged for what it is, with more bytes after it or none; the
// First Choice signature wins over any start.
TEST_P(FileJudgements, KindFromFirstBytes) {
  const FileHead& c = GetParam();
  std::string head = c.head;
  for (const std::size_t size : {head.size(), std::size_t{64}}) {
    head.resize(size, '\x20');
    const FileJudgement judged = JudgeFile(Bytes(head));
    const FileJudgement::Kind expected = c.refused      ? FileJudgement::Kind::kForeign
                                         : head.empty() ? FileJudgement::Kind::kEmpty
                                                        : FileJudgement::Kind::kUnsigned;
    // Padded, an empty file is one without a signature.
    const std::string_view why = c.refused || head.empty() ? c.kind : "no First Choice signature";
    EXPECT_EQ(judged.kind, expected) << size;
    EXPECT_EQ(judged.why_not_taken(), why) << size;
    EXPECT_EQ(ForeignDocumentKind(Bytes(head)), c.refused ? c.kind : "") << size;
    EXPECT_EQ(NotADocumentKind(Bytes(head)), why) << size;
  }
  head.resize(64, '\0');
  head.replace(9, 9, "GERBILDOC");
  EXPECT_EQ(JudgeFile(Bytes(head)).kind, FileJudgement::Kind::kDocument);
  EXPECT_EQ(JudgeFile(Bytes(head).first(kSignatureBytes)).kind, FileJudgement::Kind::kDocument);
  EXPECT_EQ(NotADocumentKind(Bytes(head)), "");
  // A signature cut short is none.
  EXPECT_NE(JudgeFile(Bytes(head).first(kSignatureBytes - 1)).kind, FileJudgement::Kind::kDocument);
}

INSTANTIATE_TEST_SUITE_P(Table, FileJudgements, testing::ValuesIn(FileHeads()),
                         [](const auto& info) { return std::string(info.param.name); });

// The table of heads shows every format the judgement refuses.
TEST(FileJudgementTable, EveryFormatHasAHead) {
  for (const ForeignFormat& format : ForeignFormats()) {
    bool shown = false;
    for (const FileHead& c : FileHeads()) shown = shown || (c.refused && c.kind == format.kind);
    EXPECT_TRUE(shown) << format.kind;
  }
}

// A converter made for a file judged elsewhere holds its head and gives the
// same page as one that judged it itself.
TEST(FileJudgementTable, JudgedOnceGivesTheSamePage) {
  std::string document(600, 'a');
  document.replace(9, 9, "GERBILDOC");
  const std::span<const Byte> head = Bytes(document).first(kSignatureBytes);
  DocumentConverter judged(head, JudgeFile(head));
  EXPECT_EQ(judged.verdict(), DocumentConverter::Verdict::kConvert);
  std::string page;
  StringSink sink{page};
  ASSERT_TRUE(judged.Start(sink, "m.html"));
  ASSERT_TRUE(judged.Feed(Bytes(document).subspan(kSignatureBytes)));
  ASSERT_TRUE(judged.Finish());
  EXPECT_EQ(page, ConvertDocumentToPage(Bytes(document), "m.html"));
}

// A file shorter than a signature: the bytes after its head in memory (here
// the rest of the signature) are not the file's and are not looked at.
TEST(ForeignDocumentsHead, NothingPastTheHeadIsLookedAt) {
  const struct {
    const char* name;
    std::string memory;     // the head and what follows it in memory
    std::size_t head_size;  // how much of it the file holds
    const char* kind;
  } cases[] = {
      {"ole2_cut", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 7, ""},
      {"zip_cut", "PK\x03\x04", 3, ""},
      {"winword_cut", "\x9B\xA5", 1, ""},
      {"first_choice_cut", "PK\x03\x04xxxxxGERBILDOC", 17, "ZIP package such as docx or odt"},
  };
  for (const auto& c : cases) {
    const std::span<const Byte> memory = Bytes(c.memory);
    EXPECT_EQ(ForeignDocumentKind(memory.first(c.head_size)), c.kind) << c.name;
    // The head alone in memory of its own size, where a look past its end is
    // a fault that AddressSanitizer reports.
    const std::vector<Byte> alone(memory.begin(), memory.begin() + c.head_size);
    EXPECT_EQ(ForeignDocumentKind(alone), c.kind) << c.name;
  }
}

// The whole page is the opening, the body's conversion and the closing,
// however the document (header included) is cut into pieces.
TEST(PageConverterTest, WholePageInAnyPieces) {
  std::mt19937 random(7);
  for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 5000u}) {
    std::string document(size, '\0');
    for (char& c : document) c = static_cast<char>(random());
    const std::string body = size > kHeaderSize ? document.substr(kHeaderSize) : "";
    const std::string expected = PageOpening("m.html") + ConvertBodyBytes(body) + std::string(PageClosing());
    EXPECT_EQ(ConvertDocumentToPage(Bytes(document), "m.html"), expected) << size;
    for (std::size_t piece : {1u, 7u, 512u, 600u}) {
      std::string page;
      StringSink sink(page);
      PageConverter converter(sink, "m.html");
      for (std::size_t at = 0; at < document.size(); at += piece) {
        ASSERT_TRUE(converter.Feed(Bytes(std::string_view(document).substr(at, piece))));
      }
      ASSERT_TRUE(converter.Finish());
      EXPECT_EQ(page, expected) << size << " in pieces of " << piece;
    }
  }
}

// A sink that takes `room` bytes and then refuses.
class FullSink final : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool Write(const Byte*, std::size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    return true;
  }

 private:
  std::size_t room_;
};

TEST(PageConverterTest, ReportsRefusedWrites) {
  const std::string document = std::string(512, 'h') + "body";
  const std::size_t page_size = ConvertDocumentToPage(Bytes(document), "m.html").size();
  for (std::size_t room : {std::size_t{0}, std::size_t{10}, page_size - 1}) {
    FullSink sink(room);
    PageConverter converter(sink, "m.html");
    const bool fed = converter.Feed(Bytes(document));
    EXPECT_FALSE(fed && converter.Finish()) << "room " << room;
  }
  FullSink sink(page_size);
  PageConverter converter(sink, "m.html");
  EXPECT_TRUE(converter.Feed(Bytes(document)) && converter.Finish());
}

// A sink that refuses one write, the one numbered `refused` (from 0), and
// takes every other: a failure fails the page although later writes succeed.
class OnceRefusingSink final : public ByteSink {
 public:
  explicit OnceRefusingSink(int refused) : refused_(refused) {}
  bool Write(const Byte*, std::size_t) override { return writes_++ != refused_; }
  int writes() const { return writes_; }

 private:
  int refused_;
  int writes_ = 0;
};

TEST(PageConverterTest, WriteRefusedOnceFailsThePage) {
  const std::string document = std::string(512, 'h') + "body";
  OnceRefusingSink counting(-1);
  PageConverter whole(counting, "m.html");
  ASSERT_TRUE(whole.Feed(Bytes(document)) && whole.Finish());
  ASSERT_GE(counting.writes(), 3) << "opening lines, body and closing lines";
  for (int refused = 0; refused < counting.writes(); ++refused) {
    OnceRefusingSink sink(refused);
    PageConverter converter(sink, "m.html");
    const bool fed = converter.Feed(Bytes(document));
    EXPECT_FALSE(fed && converter.Finish()) << "write " << refused << " refused";
  }
}

}  // namespace
}  // namespace fcdoc
