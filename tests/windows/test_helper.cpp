// What the Windows program tests need from Windows itself, run under wine:
//
//   test_helper hold all|none PAGE READY (temp MILLISECONDS | until STOP)
//     Opens PAGE with full sharing (all) or none, then creates the file
//     READY. With "temp", it waits until a new entry appears in PAGE's
//     folder (the converter's temporary page, made just before the page is
//     put in place), holds PAGE MILLISECONDS longer and closes it; with
//     "until", it closes PAGE once the file STOP exists. Either wait gives up
//     after a minute.
//   test_helper attributes PATH
//     Prints the file attributes of PATH in hexadecimal.
//   test_helper set-attributes PATH HEX
//     Sets them.
//   test_helper message CODE
//     Prints the system's message for the Win32 error CODE (decimal), in
//     UTF-8 and without the line end it comes with: the reason a program
//     should give for that error.
//
// Arguments are read from the UTF-16 command line, so any name works.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kGiveUpMs = 60000;
constexpr DWORD kPollMs = 5;

int Fail(const char* what) {
  std::fprintf(stderr, "test_helper: %s (error %lu)\n", what, GetLastError());
  return 2;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

int EntriesIn(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do ++count;
  while (FindNextFileW(find, &entry));
  FindClose(find);
  return count;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls until `done` holds or a minute has passed.
template <typename Condition>
bool WaitUntil(Condition done) {
  for (DWORD waited = 0; waited < kGiveUpMs; waited += kPollMs) {
    if (done()) return true;
    Sleep(kPollMs);
  }
  return false;
}

int Hold(const std::vector<std::wstring>& args) {
  if (args.size() != 6) return Fail("usage: hold all|none PAGE READY temp MS|until STOP");
  const DWORD share = args[1] == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
  const std::wstring& page = args[2];
  const HANDLE held = CreateFileW(page.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return Fail("cannot open the page");
  const int entries = EntriesIn(FolderOf(page));
  const HANDLE ready = CreateFileW(args[3].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return Fail("cannot create the ready file");
  CloseHandle(ready);
  bool waited;
  if (args[4] == L"temp") {
    waited = WaitUntil([&] { return EntriesIn(FolderOf(page)) > entries; });
    Sleep(static_cast<DWORD>(std::wcstoul(args[5].c_str(), nullptr, 10)));
  } else {
    waited = WaitUntil([&] { return Exists(args[5]); });
  }
  CloseHandle(held);
  return waited ? 0 : Fail("gave up waiting");
}

int Attributes(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return Fail("usage: attributes PATH");
  const DWORD attributes = GetFileAttributesW(args[1].c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail("no attributes");
  std::printf("%lx\n", attributes);
  return 0;
}

int SetAttributes(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return Fail("usage: set-attributes PATH HEX");
  const DWORD attributes = static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 16));
  return SetFileAttributesW(args[1].c_str(), attributes) ? 0 : Fail("cannot set the attributes");
}

int Message(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return Fail("usage: message CODE");
  const DWORD code = static_cast<DWORD>(std::wcstoul(args[1].c_str(), nullptr, 10));
  wchar_t* text = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (size == 0 || text == nullptr) return Fail("no message");
  std::wstring message(text, size);
  LocalFree(text);
  while (!message.empty() && std::wcschr(L"\r\n ", message.back()) != nullptr) message.pop_back();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(),
                      bytes, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* const words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return Fail("no command line");
  const std::vector<std::wstring> args(words + 1, words + count);
  LocalFree(words);
  if (args.empty()) return Fail("usage: hold | attributes | set-attributes | message");
  if (args[0] == L"hold") return Hold(args);
  if (args[0] == L"attributes") return Attributes(args);
  if (args[0] == L"set-attributes") return SetAttributes(args);
  if (args[0] == L"message") return Message(args);
  return Fail("unknown command");
}
