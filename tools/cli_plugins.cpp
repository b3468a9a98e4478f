// plugins: the scan of a plug-in folder and what each *.spi file in it is.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_session.h"
#include "common/ansi_names.h"

namespace {

const char PluginsHelp[] =
    "usage: tavrospi plugins [--plugins DIR]\n"
    "\n"
    "Checks a plug-in folder as Tavrospi.dll sees it: SpiInit(DIR) and its\n"
    "result in words, then for each *.spi file in the folder\n"
    "  - its kind: \"image plug-in\" when SetSpiName(file, 1) answers 0 (the scan\n"
    "    listed it as an image plug-in); otherwise \"archive plug-in\" or \"not\n"
    "    a plug-in\", from SpiInit on a temporary folder holding a copy of just\n"
    "    that file;\n"
    "  - its description and its formats, from SetSpiName(file, 3) and\n"
    "    GetSpiInfo: mode 1, then modes 2 (description and pattern) and 3\n"
    "    (the pattern without asterisks and full stops) for format 0, 1, ...\n"
    "    until the description comes back empty.\n"
    "A plug-in's API version string is not reachable through the DLL's\n"
    "exports: the kind above stands for it (image plug-ins have version\n"
    "texts such as 00IN, archive plug-ins 00AM).\n"
    "\n"
    "  --plugins DIR       the plug-in folder (default: the folder 'plugins'\n"
    "                      beside tavrospi.exe)\n"
    "\n"
    "Exit codes: 0 the folder was scanned; 1 SpiInit answered 12; 2 wrong\n"
    "arguments; 3 Tavrospi.dll cannot be loaded.\n";

// The folder's last character is looked at as a character: on code page 932
// the second byte of 表 is 0x5C, a backslash when taken alone.
std::string InFolder(const std::string& folder, const std::string& name) {
  bool separated = EndsInSeparator(AnsiCodePageOfSystem(), folder.data(), folder.size());
  return separated ? folder + name : folder + "\\" + name;
}

std::vector<std::string> SpiFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  FindOwner search(FindFirstFileA(InFolder(folder, "*.spi").c_str(), &found));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return names;
}

// A temporary folder holding a copy of one file, removed with it.
class LoneCopy {
 public:
  LoneCopy(const std::string& source, const std::string& name) {
    static unsigned counter = 0;
    char temp[MAX_PATH] = {};
    if (GetTempPathA(sizeof temp, temp) == 0) return;
    folder_ = std::string(temp) + "tavrospi-kind-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++counter);
    if (!CreateDirectoryA(folder_.c_str(), nullptr)) {
      folder_.clear();
      return;
    }
    copy_ = folder_ + "\\" + name;
    if (!CopyFileA(source.c_str(), copy_.c_str(), FALSE)) copy_.clear();
  }
  ~LoneCopy() {
    if (!copy_.empty()) DeleteFileA(copy_.c_str());
    if (!folder_.empty()) RemoveDirectoryA(folder_.c_str());
  }
  LoneCopy(const LoneCopy&) = delete;
  LoneCopy& operator=(const LoneCopy&) = delete;
  bool ready() const { return !copy_.empty(); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_, copy_;
};

struct Kind {
  bool plugin;
  const char* words;
};

// For a file that the folder's scan did not list as an image plug-in.
Kind KindAlone(TavrospiExports& dll, const std::string& folder, const std::string& name) {
  LoneCopy alone(InFolder(folder, name), name);
  if (!alone.ready()) return {false, "unknown (it cannot be copied to a temporary folder)"};
  switch (dll.SpiInit(0, alone.folder().c_str(), 0, "")) {
    case -2: return {true, "archive plug-in"};
    case -1:
    case -3: return {true, "image plug-in (alone; the folder's scan did not list it)"};
    case 0: return {false, "not a plug-in (it does not load, or gives no known API version)"};
  }
  return {false, "unknown (the scan of its copy failed)"};
}

// GetSpiInfo into a variable of 256 bytes, the pattern into a cleared buffer.
struct InfoAnswer {
  Answer answer;
  std::string text, pattern;
};
InfoAnswer AskInfo(TavrospiExports& dll, int32_t mode, int32_t index) {
  char storage[256] = {};
  char pattern[256] = {};
  HostVariable text{};
  text.elementLength = sizeof storage / 4;
  text.data = storage;
  Answer answer = Ask([&] { return dll.GetSpiInfo(&text, mode, index, pattern); });
  return {answer, std::string(storage, strnlen(storage, sizeof storage)),
          std::string(pattern, strnlen(pattern, sizeof pattern))};
}

void ShowInfo(TavrospiExports& dll, const std::string& name, bool plugin) {
  dll.SetSpiName(0, name.c_str(), 3, 0);
  InfoAnswer description = AskInfo(dll, 1, 0);
  if (description.answer.result != 0) {
    if (plugin)
      PrintCall("      GetSpiInfo(mode 1)", description.answer,
                ResultMeaning(ExportKind::GetSpiInfo, description.answer.result));
    return;
  }
  if (!plugin && description.text.empty()) return;
  std::printf("      %s%s\n", plugin ? "" : "it says: ", description.text.c_str());
  if (!plugin) return;
  constexpr int32_t MostFormats = 64;  // a plug-in that never stops is cut off here
  for (int32_t index = 0; index < MostFormats; ++index) {
    InfoAnswer format = AskInfo(dll, 2, index);
    if (format.answer.result != 0 || format.text.empty()) {
      if (index == 0) std::printf("      (no formats)\n");
      return;
    }
    InfoAnswer stripped = AskInfo(dll, 3, index);
    std::printf("      format %-3d %-28s %-28s %s\n", index, format.text.c_str(), format.pattern.c_str(),
                stripped.pattern.c_str());
  }
}

}  // namespace

int PluginsCommand(const std::vector<std::string>& words) {
  const char* command = "plugins";
  Arguments args;
  std::string error;
  if (!ParseArguments(words, {{"--plugins", 1}}, args, error)) return UsageError(command, error, PluginsHelp);
  if (args.help) {
    std::fputs(PluginsHelp, stdout);
    return ExitDone;
  }
  if (!args.positionals.empty()) return UsageError(command, "unexpected " + args.positionals[0], PluginsHelp);

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  TavrospiExports& dll = session.dll;
  std::vector<std::string> names = SpiFiles(session.pluginFolder);

  // Kinds first. SetSpiName in mode 1 asks the folder's scan; every other
  // file is scanned alone in a temporary folder, so the real folder is
  // scanned again before its plug-ins are asked for their information.
  std::vector<Kind> kinds;
  for (const std::string& name : names)
    kinds.push_back(dll.SetSpiName(0, name.c_str(), 1, 0) == 0 ? Kind{true, "image plug-in"} : Kind{false, nullptr});
  for (size_t i = 0; i < names.size(); ++i)
    if (kinds[i].words == nullptr) kinds[i] = KindAlone(dll, session.pluginFolder, names[i]);
  dll.SpiInit(0, session.pluginFolder.c_str(), 0, "");

  std::printf("%u *.spi files in %s\n", static_cast<unsigned>(names.size()), session.pluginFolder.c_str());
  int width = 0;  // the longest file name's
  for (const std::string& name : names) width = name.size() > size_t(width) ? static_cast<int>(name.size()) : width;
  for (size_t i = 0; i < names.size(); ++i) {
    std::printf("  %-*s  %s\n", width, names[i].c_str(), kinds[i].words);
    ShowInfo(dll, names[i], kinds[i].plugin);
  }
  dll.SetSpiName(0, "", 3, 0);  // no choice is left behind
  return ExitDone;
}
