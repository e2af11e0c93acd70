// The platform layer for Windows, on the Unicode (*W) Win32 API.
//
// Paths are kept as the user typed them, in WTF-8 made from the UTF-16
// command line, so that the console shows them as typed. Each file call
// widens its path back to UTF-16 and, for a path that is absolute once
// GetFullPathNameW has resolved it, adds the extended-length prefix ("\\?\"
// or "\\?\UNC\"), so that any length Windows itself accepts (about 32,767
// characters) works, not only MAX_PATH.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/console_window.h"
#include "app/platform_files.h"
#include "app/platform_folders.h"
#include "app/platform_page.h"
#include "app/platform_process.h"
#include "app/wtf8.h"

namespace fcdoc::platform {

// The temporary page on Windows: its handle (marked to delete the file when
// it closes), its path as the system's wide calls take it and as the
// program's strings hold it, and the page's own path as the wide calls take
// it when it was made from the open folder the page goes into (empty: made
// from the page's path).
struct TempPage::State {
  FileHandle handle = kNoFile;
  std::string path;
  std::wstring system_path;
  std::wstring system_target;

  void Discard();
};

namespace {

// Other programs may open the document and the page while they are in use.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Wrap(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

std::uint64_t Join(DWORD high, DWORD low) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// The volume serial number and the file index tell one file from another.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber, Join(information.nFileIndexHigh, information.nFileIndexLow)};
}

// The largest count passed to one ReadFile, WriteFile or WriteConsoleW call.
constexpr std::size_t kMaxIo = 1u << 30;
constexpr std::size_t kMaxConsoleChunk = 16 * 1024;

// ---------------------------------------------------------------------------
// Paths

// The full path of `path` as GetFullPathNameW resolves it against the
// current directory; empty when it cannot be resolved.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                        nullptr);
    if (size == 0) return {};
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);  // `size` counts the terminating null when too small
  }
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What the file API is given for a path of the program: the full path with
// the extended-length prefix. Device and already-prefixed paths ("\\.\",
// "\\?\") are passed as they are.
std::wstring ApiPath(const std::string& path) {
  const std::wstring wide = Wtf8ToUtf16(path);
  if (wide.empty()) return wide;
  const std::wstring full = FullPath(wide);
  if (full.empty()) return wide;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

// The folder part of an API path: everything up to its last backslash.
std::wstring FolderOf(const std::wstring& api_path) {
  const std::size_t separator = api_path.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : api_path.substr(0, separator + 1);
}

// ---------------------------------------------------------------------------
// The console

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void WriteToConsole(HANDLE console, const std::wstring& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t want = text.size() - done;
    if (want > kMaxConsoleChunk) {
      want = kMaxConsoleChunk;
      // A surrogate pair is not split between two writes.
      if (text[done + want - 1] >= 0xD800 && text[done + want - 1] <= 0xDBFF) --want;
    }
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(want), &written, nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

void WriteToFile(HANDLE file, const std::string& bytes) {
  const Byte* data = reinterpret_cast<const Byte*>(bytes.data());
  std::size_t size = bytes.size();
  while (size != 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxIo ? size : kMaxIo);
    if (!WriteFile(file, data, want, &put, nullptr) || put == 0) return;
    data += put;
    size -= put;
  }
}

ConsoleState CurrentConsoleState() {
  DWORD processes[2];
  return {GetConsoleProcessList(processes, 2), IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)),
          IsConsole(GetStdHandle(STD_INPUT_HANDLE))};
}

// Waits until a key is pressed (not released, and not a mouse or focus
// event) at the console `input`.
void WaitForKey(HANDLE input) {
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

// ---------------------------------------------------------------------------
// Placing the page

// The temporary page's name: a dot and four characters, no longer than the
// shortest page name (".html"), so that beside a page whose path fits, the
// temporary file's path fits too.
constexpr wchar_t kNameAlphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
constexpr unsigned kNameChars = 4;

std::wstring TempName(unsigned long long seed) {
  std::wstring name = L".";
  for (unsigned i = 0; i < kNameChars; ++i) {
    name += kNameAlphabet[seed % 36];
    seed /= 36;
  }
  return name;
}

// A new seed for every attempt, different between processes and runs.
unsigned long long NextSeed(unsigned long long seed) {
  seed += 0x9E3779B97F4A7C15ull;
  seed = (seed ^ (seed >> 30)) * 0xBF58476D1CE4E5B9ull;
  seed = (seed ^ (seed >> 27)) * 0x94D049BB133111EBull;
  return seed ^ (seed >> 31);
}

unsigned long long FirstSeed() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<unsigned long long>(counter.QuadPart) ^
         (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
}

// Marks the open file to be deleted when its handle closes, or unmarks it.
// While marked, a run that ends any way at all (Ctrl+C, a closed window, a
// crash) leaves no temporary file behind.
bool SetDeleteOnClose(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = delete_on_close ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// How long a page held by another process is waited for, in short steps.
constexpr DWORD kPlaceRetryMs = 2000;
constexpr DWORD kPlaceStepMs = 50;

// Attributes of an earlier page that the new page keeps. ReplaceFileW
// carries them over on Windows; they are set again where a file system does
// not (and wine does not).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A new file with a name of its own in `folder` (which ends in a backslash),
// open with `access`; its path is stored in `path`.
HANDLE CreateUniqueIn(const std::wstring& folder, DWORD access, std::wstring& path) {
  unsigned long long seed = FirstSeed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = NextSeed(seed);
    path = folder + TempName(seed);
    const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// The complete page, where it goes, and the name that the earlier page
// takes while it is replaced (reserved when first needed). Replacing through
// a backup name means a failure half-way can always put the earlier page
// back.
struct Placement {
  std::wstring temp;
  std::wstring output;
  std::wstring backup;
};

bool ReserveBackup(Placement& placement) {
  const HANDLE backup = CreateUniqueIn(FolderOf(placement.output), GENERIC_WRITE, placement.backup);
  if (backup == INVALID_HANDLE_VALUE) {
    placement.backup.clear();
    return false;
  }
  CloseHandle(backup);
  return true;
}

void KeepAttributes(const std::wstring& page, DWORD earlier) {
  const DWORD now = GetFileAttributesW(page.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return;
  const DWORD missing = earlier & kKeptAttributes & ~now;
  if (missing != 0) SetFileAttributesW(page.c_str(), (now & ~FILE_ATTRIBUTE_NORMAL) | missing);
}

// Replaces the earlier page with ReplaceFileW, which gives the new page the
// earlier one's attributes (a hidden page stays hidden), ACL and short name.
DWORD TryReplace(const Placement& placement, DWORD earlier_attributes) {
  if (ReplaceFileW(placement.output.c_str(), placement.temp.c_str(), placement.backup.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    KeepAttributes(placement.output, earlier_attributes);
    return ERROR_SUCCESS;
  }
  const DWORD error = GetLastError();
  // The earlier page went to the backup name but the new one not into place.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    MoveFileExW(placement.backup.c_str(), placement.output.c_str(), 0);
  }
  return error;
}

// One attempt to put the temporary file at the page's path: a replacement,
// or a rename for a new page. Returns the error, or ERROR_SUCCESS.
DWORD TryPlace(Placement& placement) {
  const DWORD attributes = GetFileAttributesW(placement.output.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(placement.temp.c_str(), placement.output.c_str(), MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : GetLastError();
  }
  if (placement.backup.empty() && !ReserveBackup(placement)) return GetLastError();
  return TryReplace(placement, attributes);
}

// Errors that another process holding the page open gives, which end when
// it lets go: a viewer, the search indexer, a virus scanner.
bool IsTransient(DWORD error) {
  constexpr DWORD kTransient[] = {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED,
                                  ERROR_LOCK_VIOLATION, ERROR_UNABLE_TO_REMOVE_REPLACED,
                                  ERROR_UNABLE_TO_MOVE_REPLACEMENT,
                                  ERROR_UNABLE_TO_MOVE_REPLACEMENT_2};
  for (const DWORD transient : kTransient) {
    if (error == transient) return true;
  }
  return false;
}

// Returns the error of the last attempt, or ERROR_SUCCESS.
DWORD Place(Placement& placement) {
  for (DWORD waited = 0;; waited += kPlaceStepMs) {
    const DWORD error = TryPlace(placement);
    if (error == ERROR_SUCCESS) return error;
    // A page made by someone else since the check is replaced next time.
    if (error != ERROR_ALREADY_EXISTS && !IsTransient(error)) return error;
    if (waited >= kPlaceRetryMs) return error;
    Sleep(kPlaceStepMs);
  }
}

// Removes the backup name once a page stands at the page's path again. If
// none does, an earlier page that could not be put back is left there
// rather than lost.
void DropBackup(const Placement& placement) {
  if (placement.backup.empty()) return;
  if (GetFileAttributesW(placement.output.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  DeleteFileW(placement.backup.c_str());
}

// A file's three times, as its open handle gives them.
struct FileTimes {
  FILETIME created, accessed, written;
};

bool TimesOf(HANDLE file, FileTimes& times) {
  return GetFileTime(file, &times.created, &times.accessed, &times.written) != 0;
}

void SetTimes(HANDLE file, const FileTimes& times) {
  SetFileTime(file, &times.created, &times.accessed, &times.written);
}

// The page as it stands in place, if it is still the file the program wrote
// (`written`): its identity, the rest of its state left zero, since NTFS keeps
// a sequence number in a file's index, so a new file does not soon get the
// index of one removed. All zero if something else stands there by now. It
// is opened as itself, links not followed, and the document's times (if
// `times`) are set once more through that handle, since replacing a page
// keeps the earlier page's creation time. The identity is asked before the
// times are set: wine moves a file's access time when it is asked about.
FileState SeenInPlace(const std::wstring& output, const FileId& written, const FileTimes* times) {
  const HANDLE page = CreateFileW(output.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_WRITE | FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (page == INVALID_HANDLE_VALUE) return {};
  FileState state;
  if (!FileIdOf(Wrap(page), state.file) || state.file != written) {
    CloseHandle(page);
    return {};
  }
  if (times != nullptr) SetTimes(page, *times);
  CloseHandle(page);
  return state;
}

}  // namespace

// A document on a drive without its disk (an old floppy) is reported as an
// error on the console, not with a dialog box that stops the run.
void PrepareProcess() { SetErrorMode(SEM_FAILCRITICALERRORS); }

// The UTF-16 command line, split by CommandLineToArgvW (quotes and
// backslashes as the C runtime treats them), so that every name arrives
// whatever the ANSI code page (which would turn characters it
// lacks into "?" or into look-alikes, even "/" for a full-width solidus).
std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  LPWSTR* const words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf16ToWtf8(words[i]));
  LocalFree(words);
  return arguments;
}

void EndAsFilterWithClosedOutput() {}

bool SlashQuestionAsksForHelp() { return true; }

std::string_view ManualHint() {
  return "The manual: manual.html, beside fcdoc2html.exe";
}

// Lines end in CR LF. A console gets UTF-16 through WriteConsoleW, so that
// every name shows as it does in Explorer; a file or pipe gets UTF-8.
void WriteConsoleText(std::string_view text, ConsoleStream stream) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  const HANDLE output =
      GetStdHandle(stream == ConsoleStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    WriteToConsole(output, Wtf8ToUtf16(lines));
  } else {
    WriteToFile(output, lines);
  }
}

bool StartedFromFileManager() { return ShouldHoldConsoleWindow(CurrentConsoleState()); }

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

void HoldConsoleWindow(std::string_view prompt) {
  if (!StartedFromFileManager()) return;
  WriteConsoleText(prompt);
  WaitForKey(GetStdHandle(STD_INPUT_HANDLE));
}

// The page goes out with WriteFile on the handle, which translates nothing;
// the C runtime's standard output is put in binary mode too, so that nothing
// written through it could turn LF into CR LF either.
FileHandle StandardOutputForPage() {
  if (const int descriptor = _fileno(stdout); descriptor >= 0) _setmode(descriptor, _O_BINARY);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output == nullptr ? kNoFile : Wrap(output);
}

// WriteFile reports a failed write when it happens. The handle is the
// process's own standard output, which the console lines may still use (the
// prompt of a window of its own): it stays open.
bool FinishStandardOutput(FileHandle) { return true; }

// GetFullPathNameW gives every name of the device (NUL, nul.html in older
// systems, C:\\x\\NUL) as the device's own path.
bool IsNullDevice(const std::string& path) {
  const std::wstring full = FullPath(Wtf8ToUtf16(path));
  return CompareStringOrdinal(full.c_str(), static_cast<int>(full.size()), L"\\\\.\\NUL", -1,
                              TRUE) == CSTR_EQUAL;
}

const PathSyntax kPathSyntax = {"\\/", '\\', true, true};

SystemError LastError() { return {static_cast<std::uint32_t>(GetLastError())}; }

// The system's message, without the line end it comes with.
std::string ErrorText(SystemError error) {
  if (!error) return {};
  wchar_t* text = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (size == 0 || text == nullptr) return "Error " + std::to_string(error.code);
  std::wstring message(text, size);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return Utf16ToWtf8(message);
}

// A write to a pipe whose reader has gone: the pipe is being closed, has
// ended, or has no process at the other end any more (a named pipe whose
// reader disconnected, and what wine reports for a POSIX pipe's EPIPE).
bool IsClosedPipe(SystemError error) {
  return error.code == ERROR_NO_DATA || error.code == ERROR_BROKEN_PIPE ||
         error.code == ERROR_PIPE_NOT_CONNECTED;
}

FileHandle OpenForReading(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
  return Wrap(CreateFileW(ApiPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

FileHandle OpenForWriting(const std::string& path) {
  return Wrap(CreateFileW(ApiPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle OpenForReading(const std::string& path, FileState& state) {
  const FileHandle file = OpenForReading(path);
  if (file != kNoFile) state = StateOf(file);
  return file;
}

// No open of a file waits on Windows.
FileHandle OpenToLookAt(const std::string& path) { return OpenForReading(path); }

bool Truncate(FileHandle file) { return TruncateTo(file, 0); }

bool TruncateTo(FileHandle file, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(Native(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(Native(file));
}

bool ReadSome(FileHandle file, Byte* buffer, std::size_t capacity, std::size_t& count) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(capacity < kMaxIo ? capacity : kMaxIo);
  if (!ReadFile(Native(file), buffer, want, &got, nullptr)) return false;
  count = got;
  return true;
}

bool ReadsAtOffsets(FileHandle file, std::uint64_t read) {
  LARGE_INTEGER position{};
  return GetFileType(Native(file)) == FILE_TYPE_DISK &&
         SetFilePointerEx(Native(file), LARGE_INTEGER{}, &position, FILE_CURRENT) &&
         static_cast<std::uint64_t>(position.QuadPart) == read;
}

// A synchronous handle reads at the offset that the OVERLAPPED names.
bool ReadSomeAt(FileHandle file, std::uint64_t offset, Byte* buffer, std::size_t capacity,
                std::size_t& count) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(capacity < kMaxIo ? capacity : kMaxIo);
  if (!ReadFile(Native(file), buffer, want, &got, &at)) {
    if (GetLastError() != ERROR_HANDLE_EOF) return false;
    got = 0;
  }
  count = got;
  return true;
}

// The volume, file ID and size from GetFileInformationByHandle; the times,
// in 100 ns units, from FileBasicInfo, which has the change time as well.
FileState StateOf(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (GetFileType(Native(file)) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(Native(file), &info) ||
      !GetFileInformationByHandleEx(Native(file), FileBasicInfo, &basic, sizeof basic)) {
    return {};
  }
  return {IdOf(info), Join(info.nFileSizeHigh, info.nFileSizeLow), basic.LastWriteTime.QuadPart,
          basic.ChangeTime.QuadPart};
}

unsigned UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  return 1;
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

// Windows has no gathered write for buffered handles: the two parts go out
// one after the other.
bool WriteAllGathered(FileHandle file, const Byte* a, std::size_t a_size, const Byte* b,
                      std::size_t b_size) {
  return WriteAll(file, a, a_size) && WriteAll(file, b, b_size);
}

bool CloseFile(FileHandle file) { return CloseHandle(Native(file)) != 0; }

bool FileIdOf(FileHandle file, FileId& id) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(Native(file), &information)) return false;
  id = IdOf(information);
  return true;
}

namespace {

// Opens the file at an API path for reading its attributes alone; a folder
// opens too.
HANDLE OpenAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The identity of the file at an API path.
bool FileIdAt(const std::wstring& path, FileId& id) {
  const HANDLE file = OpenAttributes(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool got = FileIdOf(Wrap(file), id);
  CloseHandle(file);
  return got;
}

}  // namespace

bool FileIdOf(const std::string& path, FileId& id) { return FileIdAt(ApiPath(path), id); }

// A folder's identity is not looked for: nothing the run names by a folder
// is compared with a file.
NamedLook LookAtNamed(const std::string& path) {
  const std::wstring api_path = ApiPath(path);
  NamedLook look;
  const DWORD attributes = GetFileAttributesW(api_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    look.error = LastError();
    look.kind = look.error.code == ERROR_FILE_NOT_FOUND ? NamedLook::Kind::kMissing
                                                        : NamedLook::Kind::kOther;
    return look;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    look.kind = NamedLook::Kind::kFolder;
    return look;
  }
  look.kind = NamedLook::Kind::kFile;
  look.error = {ERROR_DIRECTORY};  // "The directory name is invalid."
  look.has_id = FileIdAt(api_path, look.id);
  return look;
}

namespace {

// What stands at an API path, links followed.
PathLook LookAtApiPath(const std::wstring& api_path) {
  const DWORD attributes = GetFileAttributesW(api_path.c_str());
  PathLook look;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    look.error = LastError();
    look.kind = look.error.code == ERROR_FILE_NOT_FOUND ? PathLook::Kind::kMissing
                                                        : PathLook::Kind::kOther;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    look.kind = PathLook::Kind::kOther;
    look.error = {ERROR_ACCESS_DENIED};  // what writing to a folder gets
  } else {
    look.kind = PathLook::Kind::kFile;
    const HANDLE file = OpenAttributes(api_path);
    look.has_id = file != INVALID_HANDLE_VALUE && FileIdOf(Wrap(file), look.id);
    if (look.has_id) look.state = StateOf(Wrap(file));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return look;
}

// Whether `a` and `b` are open on the same file: the same volume and index.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The path of the open file or folder from its path on its volume (which
// the handle gives with FileNameInfo) and the drive on which that path is
// the same file; empty when no drive's is. Wine's GetFinalPathNameByHandleW
// fails for a path longer than MAX_PATH, which this is for: the candidate is
// opened as itself (links not followed) and taken only when it is the file
// the handle has open.
std::wstring PathOnItsDrive(HANDLE handle) {
  constexpr DWORD kNameBytes = sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t);
  std::vector<DWORD> buffer(kNameBytes / sizeof(DWORD) + 1);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
    return {};
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  const std::wstring on_volume(info->FileName, info->FileNameLength / sizeof(wchar_t));
  if (on_volume.empty() || on_volume[0] != L'\\') return {};
  const DWORD drives = GetLogicalDrives();
  for (int drive = 0; drive < 26; ++drive) {
    if ((drives & (DWORD{1} << drive)) == 0) continue;
    std::wstring candidate = L"\\\\?\\";
    candidate += static_cast<wchar_t>(L'A' + drive);
    candidate += L':' + on_volume;
    const HANDLE other = CreateFileW(candidate.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) continue;
    const bool same = SameFile(handle, other);
    CloseHandle(other);
    if (same) return candidate;
  }
  return {};
}

// The path of the open file or folder, as the system's wide calls take it
// ("\\?\C:\..."); empty when it cannot be had.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Wine says a buffer is too small by ERROR_MORE_DATA rather than the size.
    if (size == 0 && GetLastError() == ERROR_MORE_DATA && path.size() < 65536) {
      path.resize(path.size() * 2);
      continue;
    }
    if (size == 0) return PathOnItsDrive(handle);
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size);
  }
}

// The API path of `name` in the open folder.
std::wstring InOpenFolder(FileHandle folder, const std::string& name) {
  std::wstring path = FinalPath(Native(folder));
  if (path.empty()) return path;
  if (path.back() != L'\\') path += L'\\';
  return path + Wtf8ToUtf16(name);
}

}  // namespace

// The volume serial number and the file index identify the file across case
// differences and hard links.
PathLook LookAt(const std::string& path) { return LookAtApiPath(ApiPath(path)); }

PathLook LookAtIn(FileHandle folder, const std::string& name) {
  return LookAtApiPath(InOpenFolder(folder, name));
}

bool IsDiskFile(FileHandle file) { return GetFileType(Native(file)) == FILE_TYPE_DISK; }

namespace {

// Whether the user may replace the page at `output`, if there is one: it is
// not marked read-only, and it can be opened with the rights ReplaceFileW
// needs on it. Another program holding it open does not count against it;
// that is waited for when the page is put in place.
bool MayReplace(const std::wstring& output) {
  const DWORD attributes = GetFileAttributesW(output.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // What opening it for writing would say.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const HANDLE page = CreateFileW(output.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The open's error stays the last one, for the caller's reason.
  if (page == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
  CloseHandle(page);
  return true;
}

}  // namespace

// A page the user may not replace (read-only, or denied by its ACL) is
// refused here, before anything is written: replacing it would either fail
// at the end or, where a file system allows it, drop the protection the
// user gave it.
namespace {

bool CreateTempAt(const std::wstring& output, TempPage::State& temp) {
  if (output.empty() || !MayReplace(output)) return false;
  std::wstring path;
  // Reading its attributes too: its identity is asked before it is placed.
  const HANDLE handle =
      CreateUniqueIn(FolderOf(output), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  SetDeleteOnClose(handle, true);
  // The handle first: should there be no memory for the path, discarding
  // the file closes it, which deletes it.
  temp.handle = Wrap(handle);
  temp.system_path = std::move(path);
  temp.path = Utf16ToWtf8(temp.system_path);
  return true;
}

}  // namespace

bool CreateTempBeside(const std::string& target, TempPage& temp) {
  temp.Discard();
  temp.state().system_target.clear();
  return CreateTempAt(ApiPath(target), temp.state());
}

// The page's path is made from the folder's own path as it is now, wherever
// it was moved since it was opened.
bool CreateTempIn(FileHandle folder, const std::string& target, TempPage& temp) {
  temp.Discard();
  TempPage::State& state = temp.state();
  state.system_target = InOpenFolder(folder, target.substr(NameStart(target)));
  return CreateTempAt(state.system_target, state);
}

// The document's times are read through its open handle and set through the
// temporary page's before it is closed, so that nothing is followed by a
// path; once in place, the page is found again as itself.
Placed PlacePage(TempPage& page_file, FileHandle document, const std::string& output) {
  TempPage::State& temp = page_file.state();
  FileId written;
  const bool known = FileIdOf(temp.handle, written);
  FileTimes times;
  const bool timed = TimesOf(Native(document), times);
  if (timed) SetTimes(Native(temp.handle), times);
  // Should the mark not come off, the file is gone after the close and
  // placing it fails like any other failure to place.
  SetDeleteOnClose(Native(temp.handle), false);
  const bool closed = CloseFile(temp.handle);
  temp.handle = kNoFile;
  if (!closed) {
    const SystemError error = LastError();
    temp.Discard();
    return {PlaceResult::kWriteFailed, error, {}};
  }
  Placement placement{temp.system_path,
                      temp.system_target.empty() ? ApiPath(output) : temp.system_target, {}};
  const DWORD error = Place(placement);
  DropBackup(placement);
  if (error != ERROR_SUCCESS) {
    temp.Discard();
    return {PlaceResult::kPlaceFailed, {error}, {}};
  }
  temp.path.clear();
  temp.system_path.clear();
  const FileState in_place =
      known ? SeenInPlace(placement.output, written, timed ? &times : nullptr) : FileState{};
  return {PlaceResult::kPlaced, {}, in_place};
}

// Asks nothing of the heap: it also cleans up after memory ran out. The
// error of the failure that led here stays for the caller to report.
void TempPage::State::Discard() {
  const DWORD error = GetLastError();
  if (handle != kNoFile) CloseFile(handle);  // deletes it: it is marked so
  if (!system_path.empty()) DeleteFileW(system_path.c_str());
  handle = kNoFile;
  path.clear();
  system_path.clear();
  SetLastError(error);
}

TempPage::TempPage() : state_(std::make_unique<State>()) {}
TempPage::~TempPage() { Discard(); }
FileHandle TempPage::handle() const { return state_->handle; }
void TempPage::Discard() { state_->Discard(); }

namespace {

// One entry found, with its UTF-16 name to sort by.
struct Found {
  std::wstring name;
  DWORD attributes;
};

// The entries FindFirstFileExW and FindNextFileW give for `pattern` (an API
// path, its last component a name or a wildcard), but "." and "..", sorted
// by the ordinal order of their names. False, with the error, when the
// folder cannot be read; a pattern that matches nothing gives none.
bool FindAll(const std::wstring& pattern, std::vector<Found>& found, SystemError& error) {
  found.clear();
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    error = LastError();
    return error.code == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") found.push_back({std::wstring(name), data.dwFileAttributes});
  } while (FindNextFileW(search, &data));
  error = LastError();
  FindClose(search);
  if (error.code != ERROR_NO_MORE_FILES) return false;
  error = {};
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  return true;
}

FolderEntry::Kind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::kLink;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FolderEntry::Kind::kOther;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile;
}

// Opens an API path as a folder; `follow`: through a reparse point in its
// last component (the folder a user named).
FolderHandle OpenFolderAt(const std::wstring& path, bool follow, SystemError& error) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE folder = path.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES |
                                                                     SYNCHRONIZE,
                                                   kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    error = LastError();
    if (!error) error = {ERROR_PATH_NOT_FOUND};
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION information;
  DWORD refused = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(folder, &information)) {
    refused = GetLastError();
  } else if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    refused = ERROR_CANT_ACCESS_FILE;
  } else if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    refused = ERROR_DIRECTORY;
  }
  if (refused != ERROR_SUCCESS) {
    CloseHandle(folder);
    error = {refused};
    return kNoFile;
  }
  return Wrap(folder);
}

}  // namespace

FolderHandle OpenFolder(const std::string& path, SystemError& error) {
  return OpenFolderAt(ApiPath(path), true, error);
}

FolderHandle OpenFolderIn(FolderHandle parent, const std::string& name, SystemError& error) {
  return OpenFolderAt(InOpenFolder(parent, name), false, error);
}

FolderHandle OpenParentFolder(FolderHandle folder, SystemError& error) {
  std::wstring path = FinalPath(Native(folder));
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) path.clear();
  else path.resize(separator);
  return OpenFolderAt(path, false, error);
}

void CloseFolder(FolderHandle folder) {
  if (folder != kNoFile) CloseHandle(Native(folder));
}

bool ListFolder(FolderHandle folder, std::vector<FolderEntry>& entries, SystemError& error) {
  entries.clear();
  std::wstring pattern = InOpenFolder(folder, "*");
  if (pattern.empty()) {
    error = LastError();
    return false;
  }
  std::vector<Found> found;
  if (!FindAll(pattern, found, error)) return false;
  entries.reserve(found.size());
  for (const Found& f : found) entries.push_back({Utf16ToWtf8(f.name), KindOf(f.attributes)});
  return true;
}

FolderHandle MakeFolderIn(FolderHandle parent, const std::string& name, SystemError& error) {
  const std::wstring path = InOpenFolder(parent, name);
  if (!path.empty() && !CreateDirectoryW(path.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = LastError();
    return kNoFile;
  }
  const FolderHandle made = OpenFolderIn(parent, name, error);
  if (made == kNoFile && (error.code == ERROR_DIRECTORY || error.code == ERROR_CANT_ACCESS_FILE)) {
    error = {ERROR_DIRECTORY};  // a file, or a link, stands where the folder goes
  }
  return made;
}

namespace {

// The folder at the API path `path`, made after its parent where that is
// missing; one that stands already is taken as made.
bool MakeFoldersAt(const std::wstring& path, std::wstring& failed, SystemError& error) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  DWORD made = GetLastError();
  if (made == ERROR_PATH_NOT_FOUND) {
    std::wstring parent = FolderOf(path);
    while (parent.size() > 1 && parent.back() == L'\\') parent.pop_back();
    if (parent.empty() || parent.size() >= path.size() || !MakeFoldersAt(parent, failed, error)) {
      if (!error) {
        failed = path;
        error = {made};
      }
      return false;
    }
    made = CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
  }
  if (made == ERROR_SUCCESS) return true;
  if (made == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    made = ERROR_DIRECTORY;
  }
  failed = path;
  error = {made};
  return false;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string& failed, SystemError& error) {
  std::wstring api = ApiPath(path);
  while (api.size() > 1 && api.back() == L'\\') api.pop_back();
  std::wstring failed_at;
  if (MakeFoldersAt(api, failed_at, error)) return true;
  // The folder the call failed on as the user typed it: `path` less as many
  // last names as `failed_at` is short of the full path.
  std::size_t fewer = failed_at.size() < api.size()
                          ? static_cast<std::size_t>(std::count(api.begin() + failed_at.size(), api.end(), L'\\'))
                          : 0;
  std::string_view typed = path;
  while (fewer-- > 0) {
    while (!typed.empty() && kPathSyntax.separators.find(typed.back()) != std::string_view::npos) {
      typed.remove_suffix(1);
    }
    typed = typed.substr(0, NameStart(typed));
  }
  while (typed.size() > 1 && kPathSyntax.separators.find(typed.back()) != std::string_view::npos) {
    typed.remove_suffix(1);
  }
  failed = typed.empty() ? Utf16ToWtf8(failed_at) : std::string(typed);
  return false;
}

// A reparse point is opened as itself and refused; so are a folder and a
// device. What it is, is asked of the open handle.
FileHandle OpenFileIn(FolderHandle folder, const std::string& name, OpenedKind& kind,
                      SystemError& error) {
  const std::wstring path = InOpenFolder(folder, name);
  const HANDLE file =
      path.empty() ? INVALID_HANDLE_VALUE
                   : CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    kind = OpenedKind::kFailed;
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool looked = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
  kind = !looked ? OpenedKind::kOther
         : information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? OpenedKind::kLink
         : information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY     ? OpenedKind::kOther
                                                                       : OpenedKind::kFile;
  if (kind == OpenedKind::kFile) return Wrap(file);
  CloseHandle(file);
  return kNoFile;
}

namespace {

bool IsWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// cmd leaves wildcards to the program; its users expect the matching files
// of the folder, sorted, without hidden and system files.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& documents) {
  std::vector<std::string> expanded;
  expanded.reserve(documents.size());
  for (const std::string& document : documents) {
    const std::size_t name = NameStart(document);
    if (!IsWildcard(std::string_view(document).substr(name)) ||
        GetFileAttributesW(ApiPath(document).c_str()) != INVALID_FILE_ATTRIBUTES) {
      expanded.push_back(document);
      continue;
    }
    std::vector<Found> found;
    SystemError error;
    const std::size_t before = expanded.size();
    if (FindAll(ApiPath(document), found, error)) {
      constexpr DWORD kLeftOut =
          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
      for (const Found& f : found) {
        if ((f.attributes & kLeftOut) == 0) {
          expanded.push_back(document.substr(0, name) + Utf16ToWtf8(f.name));
        }
      }
    }
    if (expanded.size() == before) expanded.push_back(document);  // matched nothing
  }
  return expanded;
}

}  // namespace fcdoc::platform
