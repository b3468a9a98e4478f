/*
 * Collects the reasons that the DLL writes to a temporary file and cuts them into lines.
 * StartReasonTrace has to run first; until then TakeReasonLines gives nothing. One ReasonFile
 * remembers how far it has read, so each line is handed out once.
 */
#include "cli_trace.h"

#include <windows.h>

#include "common/owners.h"

namespace {

constexpr char TraceVariable[] = "TAVROSPI_TRACE";

class ReasonFile {
 public:
  ReasonFile() {
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    DWORD length = GetTempPathA(sizeof folder, folder);
    // GetTempPathA returns the size it needs when the buffer is too small, hence the upper test.
    // With 0 as its number, GetTempFileNameA also creates the file, which is why a failure below
    // deletes it.
    if (length == 0 || length >= sizeof folder || GetTempFileNameA(folder, "tvr", 0, path) == 0) return;
    if (!SetEnvironmentVariableA(TraceVariable, path)) {
      DeleteFileA(path);
      return;
    }
    // Set last: a path that is not empty means that both the file and the variable are in place,
    // and the other methods rely on this.
    path_ = path;
  }
  ~ReasonFile() {
    if (path_.empty()) return;
    SetEnvironmentVariableA(TraceVariable, nullptr);
    DeleteFileA(path_.c_str());
  }
  ReasonFile(const ReasonFile&) = delete;
  ReasonFile& operator=(const ReasonFile&) = delete;

  // The bytes written since the last read.
  std::string TakeNewBytes() {
    if (path_.empty()) return "";
    // Sharing for writing lets this open succeed while another handle is still writing to the
    // file.
    FileOwner file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return "";
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= read_) return "";
    LARGE_INTEGER start{};
    start.QuadPart = read_;
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return "";
    std::string bytes(static_cast<size_t>(size.QuadPart - read_), '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) return "";
    bytes.resize(got);
    // Moves on by the bytes received, not by the size asked for, so a short read leaves the rest
    // for the next call.
    read_ += got;
    return bytes;
  }

 private:
  std::string path_;
  LONGLONG read_ = 0;
};

ReasonFile* reasonFile = nullptr;

}  // namespace

void StartReasonTrace() {
  static ReasonFile file;  // removed at exit, after main returns
  reasonFile = &file;
}

std::vector<std::string> TakeReasonLines() {
  std::vector<std::string> lines;
  if (reasonFile == nullptr) return lines;
  std::string bytes = reasonFile->TakeNewBytes();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    // A last line without a line feed is still kept.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string ReasonText(const std::string& line) {
  const std::string prefix = "Tavrospi: ";
  if (line.compare(0, prefix.size(), prefix) != 0) return line;
  size_t close = line.find("\"): ", prefix.size());
  if (close == std::string::npos) return line;
  // Skips the four characters of the closing mark: Tavrospi: Export("a"): too short gives "too
  // short".
  return line.substr(close + 4);
}
