// The platform layer on real files: kinds of path, file identity, the
// temporary page and how it is put in place or discarded.
#include "app/platform_page.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace fs = std::filesystem;

namespace fcdoc {
namespace {

// What stands at `path`, as the page's path of the document open as `document`.
platform::PathKind KindOfPage(platform::FileHandle document, const std::string& path) {
  platform::FileId id;
  EXPECT_TRUE(platform::FileIdOf(document, id));
  platform::PathLook look;
  return platform::KindOfPage(id, path, look);
}

class PlatformTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& data) const {
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const test::ScratchDirectory scratch_{"fcdoc-platform-"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(PlatformTest, KindOfPaths) {
  Write("memo.doc", "d");
  Write("file.html", "x");
  fs::create_directory(dir_ / "folder");
  const platform::FileHandle document = platform::OpenForReading(Path("memo.doc"));
  ASSERT_NE(document, platform::kNoFile);
  EXPECT_EQ(KindOfPage(document, Path("file.html")), platform::PathKind::kFile);
  EXPECT_EQ(KindOfPage(document, Path("folder")), platform::PathKind::kOther);
  EXPECT_EQ(KindOfPage(document, Path("missing")), platform::PathKind::kMissing);
  EXPECT_EQ(KindOfPage(document, Path("memo.doc")), platform::PathKind::kDocument);
  platform::CloseFile(document);
}

TEST_F(PlatformTest, DirectoryIsNotADocument) {
  fs::create_directory(dir_ / "folder.doc");
  EXPECT_EQ(platform::OpenForReading(Path("folder.doc")), platform::kNoFile);
  EXPECT_EQ(platform::OpenForReading(Path("missing.doc")), platform::kNoFile);
}

TEST_F(PlatformTest, SameFileByIdentityNotBySpelling) {
  Write("a.doc", "a");
  Write("b.doc", "a");
  const platform::FileHandle a = platform::OpenForReading(Path("a.doc"));
  ASSERT_NE(a, platform::kNoFile);
  EXPECT_EQ(KindOfPage(a, Path("a.doc")), platform::PathKind::kDocument);
  EXPECT_EQ(KindOfPage(a, (dir_ / "." / "a.doc").string()), platform::PathKind::kDocument);
  EXPECT_EQ(KindOfPage(a, Path("b.doc")), platform::PathKind::kFile);
  EXPECT_EQ(KindOfPage(a, Path("missing.doc")), platform::PathKind::kMissing);
  platform::CloseFile(a);
}

// A page is known by the file it is: two spellings of one file are one, a
// hard link is the same file, a copy is another.
TEST_F(PlatformTest, FileIdentity) {
  Write("a.html", "a");
  Write("copy.html", "a");
  fs::create_hard_link(dir_ / "a.html", dir_ / "link.html");
  platform::FileId a, again, link, copy, open;
  ASSERT_TRUE(platform::FileIdOf(Path("a.html"), a));
  ASSERT_TRUE(platform::FileIdOf((dir_ / "." / "a.html").string(), again));
  ASSERT_TRUE(platform::FileIdOf(Path("link.html"), link));
  ASSERT_TRUE(platform::FileIdOf(Path("copy.html"), copy));
  EXPECT_EQ(a, again);
  EXPECT_EQ(a, link);
  EXPECT_NE(a, copy);
  const platform::FileHandle file = platform::OpenForReading(Path("a.html"));
  ASSERT_NE(file, platform::kNoFile);
  ASSERT_TRUE(platform::FileIdOf(file, open));
  EXPECT_EQ(open, a);
  platform::CloseFile(file);
  EXPECT_FALSE(platform::FileIdOf(Path("missing.html"), a));
}

// The path in a folder of a page named as another path's last component,
// whether or not the folder ends in a separator.
TEST_F(PlatformTest, PathInFolder) {
  fs::create_directory(dir_ / "out");
  const std::string folders[] = {Path("out"), Path("out") + "/"};
  for (const std::string& folder : folders) {
    const std::string page = platform::InFolder(folder, "letters/1991/memo.html");
    Write("out/memo.html", folder);
    std::ifstream in(page, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), folder) << page;
  }
}

// The folder a named folder's tree of pages gets, as "cp -r" lays it out,
// by the system's own syntax.
TEST(PlatformPaths, TreeNameOfAFolder) {
  const struct {
    const char* folder;
    const char* name;
  } common[] = {{"Letters", "Letters"}, {"Letters/", "Letters"}, {"./Letters", "Letters"},
                {"a/b/Letters//", "Letters"}, {".", ""}, {"..", ""}, {"./", ""},
                {"/", ""}, {"/media/stick", "stick"}, {"../x", "x"}};
  for (const auto& c : common) EXPECT_EQ(platform::TreeName(c.folder), c.name) << c.folder;
#if defined(_WIN32)
  const struct {
    const char* folder;
    const char* name;
  } windows[] = {{"C:\\", ""}, {"C:", ""}, {"C:\\Letters", "Letters"}, {"C:Letters", "Letters"},
                 {"\\\\server\\share", ""}, {"\\\\server\\share\\", ""},
                 {"\\\\server\\share\\x", "x"}, {"a\\b\\", "b"}};
  for (const auto& c : windows) EXPECT_EQ(platform::TreeName(c.folder), c.name) << c.folder;
  EXPECT_EQ(platform::JoinPath("C:", "a\\b"), "C:a\\b");
  EXPECT_EQ(platform::JoinPath("out\\", "a\\b"), "out\\a\\b");
#else
  EXPECT_EQ(platform::TreeName("a\\b"), "a\\b") << "a backslash is a name's on POSIX";
#endif
  EXPECT_EQ(platform::JoinPath("out", ""), "out");
  EXPECT_EQ(platform::JoinPath("", "a"), "a");
  EXPECT_EQ(platform::JoinPath("out/", "a"), "out/a");
}

TEST_F(PlatformTest, TempPageReplacesTargetInOneStep) {
  Write("memo.doc", "d");
  Write("memo.html", "earlier");
  platform::TempPage temp;
  ASSERT_TRUE(platform::CreateTempBeside(Path("memo.html"), temp));
  const std::string page = "<HTML>";
  ASSERT_TRUE(platform::WriteAll(temp.handle(), reinterpret_cast<const Byte*>(page.data()), page.size()));
  EXPECT_EQ(Read("memo.html"), "earlier");
  const platform::FileHandle document = platform::OpenForReading(Path("memo.doc"));
  ASSERT_NE(document, platform::kNoFile);
  EXPECT_EQ(platform::PlacePage(temp, document, Path("memo.html")).result,
            platform::PlaceResult::kPlaced);
  platform::CloseFile(document);
  EXPECT_EQ(Read("memo.html"), "<HTML>");
  EXPECT_EQ(fs::last_write_time(dir_ / "memo.html"), fs::last_write_time(dir_ / "memo.doc"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"memo.doc", "memo.html"}));
}

// A file's state stays while nothing changes it, and moves when another
// handle cuts it, adds to it or writes over it in place (the size kept; its
// last write time was set back first, so that the write moves it even on a
// file system whose clock is coarse). A pipe has no state to move.
TEST_F(PlatformTest, StateOfAFileTellsChanges) {
  const std::string text(5000, 'd');
  const struct {
    const char* name;
    void (*change)(const fs::path&);
  } cases[] = {
      {"cut", [](const fs::path& path) { fs::resize_file(path, 100); }},
      {"added to",
       [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "x"; }},
      {"written over in place",
       [](const fs::path& path) {
         std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).seekp(10) << "new";
       }},
  };
  for (const auto& c : cases) {
    Write("memo.doc", text);
    fs::last_write_time(dir_ / "memo.doc", fs::file_time_type::clock::now() - std::chrono::hours(24));
    const platform::FileHandle document = platform::OpenForReading(Path("memo.doc"));
    ASSERT_NE(document, platform::kNoFile);
    const platform::FileState opened = platform::StateOf(document);
    EXPECT_EQ(opened.size, text.size());
    EXPECT_NE(opened, platform::FileState{});
    EXPECT_EQ(platform::StateOf(document), opened) << c.name;
    c.change(dir_ / "memo.doc");
    EXPECT_NE(platform::StateOf(document), opened) << c.name;
    platform::CloseFile(document);
  }
}

#if !defined(_WIN32)
TEST(PlatformPipe, PipeHasNoState) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(platform::StateOf(ends[0]), platform::FileState{});
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  EXPECT_EQ(platform::StateOf(ends[0]), platform::FileState{});
  close(ends[0]);
  close(ends[1]);
}
#endif

TEST_F(PlatformTest, DiscardedTempLeavesNothing) {
  Write("memo.html", "earlier");
  platform::TempPage temp;
  ASSERT_TRUE(platform::CreateTempBeside(Path("memo.html"), temp));
  temp.Discard();
  EXPECT_EQ(Read("memo.html"), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace fcdoc
