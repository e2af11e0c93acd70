// The platform layer for Windows, on the Win32 file API. Paths are byte
// strings in the ANSI code page, as the command line gives them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "app/platform.h"

namespace fcdoc::platform {
namespace {

// Other programs may open the document and the page while they are in use.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Wrap(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// The largest count passed to one ReadFile or WriteFile call.
constexpr std::size_t kMaxIo = 1u << 30;

}  // namespace

void PrepareProcess() {}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsHelpArgument(std::string_view argument) { return argument == "--help" || argument == "/?"; }

std::string_view ManualHint() { return "The manual: README.md beside fcdoc2html.exe"; }

// Console lines end in CR LF on Windows.
void WriteConsoleText(std::string_view text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()),
            &written, nullptr);
}

void HoldConsoleWindow(std::string_view) {}

FileHandle OpenForReading(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
  return Wrap(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool ReadSome(FileHandle file, Byte* buffer, std::size_t capacity, std::size_t& count) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(capacity < kMaxIo ? capacity : kMaxIo);
  if (!ReadFile(Native(file), buffer, want, &got, nullptr)) return false;
  count = got;
  return true;
}

bool WriteAll(FileHandle file, const Byte* data, std::size_t size) {
  while (size != 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxIo ? size : kMaxIo);
    if (!WriteFile(Native(file), data, want, &put, nullptr) || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

bool CloseFile(FileHandle file) { return CloseHandle(Native(file)) != 0; }

PathKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? PathKind::kMissing : PathKind::kOther;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kOther : PathKind::kFile;
}

// Two handles are on the same file when the volume serial number and the
// file index agree; this holds across case differences and hard links.
bool IsSameFile(FileHandle file, const std::string& path) {
  const HANDLE other = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(Native(file), &a) &&
                    GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

bool CreateTempBeside(const std::string& target, TempFile& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu-%d.tmp", GetCurrentProcessId(), attempt);
    std::string path = target + suffix;
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    temp.path = std::move(path);
    temp.handle = Wrap(handle);
    return true;
  }
  return false;
}

namespace {

void CopyFileTimes(const std::string& document, const std::string& output) {
  const HANDLE source = CreateFileA(document.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE) return;
  FILETIME created, accessed, written;
  if (!GetFileTime(source, &created, &accessed, &written)) {
    CloseHandle(source);
    return;
  }
  const HANDLE target = CreateFileA(output.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    CloseHandle(source);
    return;
  }
  SetFileTime(target, &created, &accessed, &written);
  CloseHandle(target);
  CloseHandle(source);
}

}  // namespace

PlaceResult PlacePage(TempFile& temp, FileHandle, const std::string& document_path,
                      const std::string& output) {
  const bool closed = CloseFile(temp.handle);
  temp.handle = kNoFile;
  if (!closed) {
    DiscardTemp(temp);
    return PlaceResult::kWriteFailed;
  }
  if (!MoveFileExA(temp.path.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DiscardTemp(temp);
    return PlaceResult::kPlaceFailed;
  }
  temp.path.clear();
  CopyFileTimes(document_path, output);
  return PlaceResult::kPlaced;
}

void DiscardTemp(TempFile& temp) {
  if (temp.handle != kNoFile) CloseFile(temp.handle);
  if (!temp.path.empty()) DeleteFileA(temp.path.c_str());
  temp = TempFile{};
}

}  // namespace fcdoc::platform
