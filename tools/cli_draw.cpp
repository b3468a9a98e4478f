// draw, list, draw-member and scene: pictures and archives through the
// exports, in the order a script calls them.
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_commands.h"
#include "cli_session.h"

namespace {

const char DrawHelp[] =
    "usage: tavrospi draw FILE -o OUT.png [--at X,Y] [--size WxH] [--palette]\n"
    "                     [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "\n"
    "Draws the picture FILE onto a screen of its own, as a script does: SpiInit,\n"
    "then ImageLoad(screen, FILE, palette table) with the screen's drawing\n"
    "position at X,Y, and writes the screen as a PNG file. FILE is read from\n"
    "the data pack when the pack holds that name, otherwise from disk.\n"
    "\n"
    "  --at X,Y            where the picture's top-left corner goes (default 0,0)\n";

const char ListHelp[] =
    "usage: tavrospi list ARCHIVE [--plugins DIR] [--pack FILE,OFFSET]\n"
    "\n"
    "Lists the members of an archive as a script does: SetArcName(ARCHIVE),\n"
    "GetArcFiles (the member count, and minus the longest name's length), a\n"
    "string-array variable sized from those two numbers, then GetArcStr. The\n"
    "names printed are the ones that draw-member and ArcImageLoad take. ARCHIVE\n"
    "is read from the data pack when the pack holds that name, otherwise from\n"
    "disk.\n";

const char DrawMemberHelp[] =
    "usage: tavrospi draw-member ARCHIVE MEMBER -o OUT.png [--at X,Y] [--size WxH]\n"
    "           [--palette] [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "\n"
    "Draws the picture MEMBER of an archive onto a screen of its own, as a\n"
    "script does: SetArcName(ARCHIVE), then ArcImageLoad(screen, MEMBER,\n"
    "palette table), and writes the screen as a PNG file. MEMBER is named as\n"
    "'tavrospi list' prints it (letter case aside).\n"
    "\n"
    "  --at X,Y            where the picture's top-left corner goes (default 0,0)\n";

const char SceneHelp[] =
    "usage: tavrospi scene -o OUT.png [--size WxH] [--palette] ITEM...\n"
    "                      [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "  ITEM: --image X,Y FILE | --member X,Y ARCHIVE MEMBER\n"
    "\n"
    "Draws several pictures onto ONE screen, in the order given, each with its\n"
    "top-left corner at X,Y: an --image through ImageLoad (from the pack or\n"
    "disk), a --member through SetArcName(ARCHIVE) and ArcImageLoad. Prints a\n"
    "table of what it drew and where each picture came from, and writes the\n"
    "screen as a PNG file, also when an item fails (the exit code is then 1).\n"
    "\n"
    "  --image X,Y FILE    a picture file\n"
    "  --member X,Y ARCHIVE MEMBER\n"
    "                      a picture stored in an archive\n";

const char CommonTail[] =
    "\n"
    "Exit codes: 0 done; 1 an export answered an error or no plug-in accepts a\n"
    "file (the answer is printed in words); 2 wrong arguments; 3 Tavrospi.dll\n"
    "cannot be loaded or a file cannot be written.\n";

std::string Help(const char* body, bool screen) {
  return std::string(body) + (screen ? ScreenOptionsHelp : "") + SessionOptionsHelp + CommonTail;
}

// Parses, answers --help, and checks the positional count.
bool Prepare(const char* command, const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
             const std::string& help, size_t positionals, Arguments& args, int& exitCode) {
  std::string error;
  if (!ParseArguments(words, rules, args, error)) {
    exitCode = UsageError(command, error, help.c_str());
    return false;
  }
  if (args.help) {
    std::fputs(help.c_str(), stdout);
    exitCode = ExitDone;
    return false;
  }
  if (args.positionals.size() != positionals) {
    exitCode = UsageError(command, "expected " + std::to_string(positionals) + " name" + (positionals == 1 ? "" : "s") +
                                       ", got " + std::to_string(args.positionals.size()),
                          help.c_str());
    return false;
  }
  return true;
}

// Draws one picture (ImageLoad) or one archive member (SetArcName, then
// ArcImageLoad) at the screen's drawing position. The result, and which
// export gave it.
struct Drawn {
  const char* exportName;
  int32_t result;
  const char* meaning;
};

Drawn DrawImage(Session& session, CliScreen& screen, PaletteTable& table, const std::string& file) {
  int32_t result = session.dll.ImageLoad(screen.record(), file.c_str(), 0, &table);
  return {"ImageLoad", result, ResultMeaning(ExportKind::Picture, result)};
}

Drawn DrawMember(Session& session, CliScreen& screen, PaletteTable& table, const std::string& archive,
                 const std::string& member) {
  int32_t named = session.dll.SetArcName(0, archive.c_str(), 0, 0);
  if (named != 0) return {"SetArcName", named, ResultMeaning(ExportKind::SetArcName, named)};
  int32_t result = session.dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table);
  return {"ArcImageLoad", result, ResultMeaning(ExportKind::Picture, result)};
}

// draw and draw-member: one picture on a screen of its own.
int DrawOne(const char* command, const std::vector<std::string>& words, bool member) {
  std::string help = Help(member ? DrawMemberHelp : DrawHelp, true);
  Arguments args;
  int exitCode = ExitDone;
  if (!Prepare(command, words, ScreenCommandOptions({{"--at", 1}}), help, member ? 2 : 1, args, exitCode))
    return exitCode;
  ScreenSettings settings;
  std::string error;
  int x = 0, y = 0;
  if (!ReadScreenSettings(args, settings, error)) return UsageError(command, error, help.c_str());
  if (args.Has("--at") && !ParsePoint(args.Value("--at"), x, y))
    return UsageError(command, "--at takes X,Y, e.g. 10,20", help.c_str());

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  CliScreen screen(settings.width, settings.height, settings.paletteMode);
  if (int failed = ScreenFailure(command, screen)) return failed;
  PaletteTable table{};
  screen.DrawAt(x, y);
  std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
  Drawn drawn;
  if (member) {
    const std::string& archive = args.positionals[0];
    int32_t named = session.dll.SetArcName(0, archive.c_str(), 0, 0);
    PrintCall("SetArcName(" + Quoted(archive) + ")", named, ResultMeaning(ExportKind::SetArcName, named));
    if (named != 0) return ReportFailure(command, "SetArcName", named, ResultMeaning(ExportKind::SetArcName, named));
    int32_t result = session.dll.ArcImageLoad(screen.record(), args.positionals[1].c_str(), 0, &table);
    drawn = {"ArcImageLoad", result, ResultMeaning(ExportKind::Picture, result)};
    PrintCall("ArcImageLoad(screen, " + Quoted(args.positionals[1]) + ")" + at, drawn.result, drawn.meaning);
  } else {
    drawn = DrawImage(session, screen, table, args.positionals[0]);
    PrintCall("ImageLoad(screen, " + Quoted(args.positionals[0]) + ")" + at, drawn.result, drawn.meaning);
  }
  if (drawn.result != 0) return ReportFailure(command, drawn.exportName, drawn.result, drawn.meaning);
  return SaveScreen(command, screen, settings.output);
}

}  // namespace

int DrawCommand(const std::vector<std::string>& words) { return DrawOne("draw", words, false); }
int DrawMemberCommand(const std::vector<std::string>& words) { return DrawOne("draw-member", words, true); }

int ListCommand(const std::vector<std::string>& words) {
  const char* command = "list";
  std::string help = Help(ListHelp, false);
  Arguments args;
  int exitCode = ExitDone;
  if (!Prepare(command, words, SessionOptions(), help, 1, args, exitCode)) return exitCode;
  const std::string& archive = args.positionals[0];

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  int32_t named = session.dll.SetArcName(0, archive.c_str(), 0, 0);
  PrintCall("SetArcName(" + Quoted(archive) + ")", named, ResultMeaning(ExportKind::SetArcName, named));
  if (named != 0) return ReportFailure(command, "SetArcName", named, ResultMeaning(ExportKind::SetArcName, named));

  // A count that stays at -1 tells "no plug-in accepts the archive" from an
  // archive whose names are all empty: both answer 0.
  int32_t count = -1;
  int32_t files = session.dll.GetArcFiles(&count, "", 0, 0);
  const char* meaning = files <= 0 && count < 0 ? "no plug-in accepts the file; the count was not written"
                                                : ResultMeaning(ExportKind::GetArcFiles, files);
  PrintCall("GetArcFiles(&count, \"\")", files, meaning);
  if (files > 0 || count < 0) return ReportFailure(command, "GetArcFiles", files, meaning);
  int32_t longest = -files;
  std::printf("%u members, the longest name %d bytes\n", static_cast<unsigned>(count), longest);

  // Sized as a script sizes it: count elements of longest + 1 bytes, in
  // 4-byte units.
  int32_t units = (longest + 1 + 3) / 4;
  if (units > 0x7FFF) {
    std::fprintf(stderr, "tavrospi list: a name of %d bytes does not fit a host variable\n", longest);
    return ExitHost;
  }
  size_t elementBytes = static_cast<size_t>(units) * 4;
  size_t elements = count > 0 ? static_cast<size_t>(count) : 1;
  std::unique_ptr<char[]> storage(new char[elements * elementBytes]());
  HostVariable names{};
  names.elementLength = static_cast<int16_t>(units);
  names.data = storage.get();
  int32_t listed = session.dll.GetArcStr(&names, "", 0, 0);
  PrintCall("GetArcStr(names, \"\")", listed, ResultMeaning(ExportKind::GetArcStr, listed));
  if (listed != 0) return ReportFailure(command, "GetArcStr", listed, ResultMeaning(ExportKind::GetArcStr, listed));
  for (int32_t i = 0; i < count; ++i) {
    const char* name = storage.get() + static_cast<size_t>(i) * elementBytes;
    std::printf("  %s\n", std::string(name, strnlen(name, elementBytes)).c_str());
  }
  return ExitDone;
}

int SceneCommand(const std::vector<std::string>& words) {
  const char* command = "scene";
  std::string help = Help(SceneHelp, true);
  Arguments args;
  int exitCode = ExitDone;
  if (!Prepare(command, words, ScreenCommandOptions({{"--image", 2}, {"--member", 3}}), help, 0, args, exitCode))
    return exitCode;
  ScreenSettings settings;
  std::string error;
  if (!ReadScreenSettings(args, settings, error)) return UsageError(command, error, help.c_str());
  struct Item {
    int x, y;
    std::vector<std::string> names;  // FILE, or ARCHIVE and MEMBER
  };
  std::vector<Item> items;
  for (const GivenOption& option : args.options) {
    if (option.name != "--image" && option.name != "--member") continue;
    Item item{0, 0, {option.values.begin() + 1, option.values.end()}};
    if (!ParsePoint(option.values[0], item.x, item.y))
      return UsageError(command, option.name + " takes X,Y first, e.g. 10,20", help.c_str());
    items.push_back(item);
  }
  if (items.empty()) return UsageError(command, "give at least one --image or --member", help.c_str());

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  CliScreen screen(settings.width, settings.height, settings.paletteMode);
  if (int failed = ScreenFailure(command, screen)) return failed;
  PaletteTable table{};
  int failures = 0;
  std::printf("  %-11s %-22s %-26s %s\n", "at", "from", "picture", "result");
  for (const Item& item : items) {
    screen.DrawAt(item.x, item.y);
    bool member = item.names.size() == 2;
    Drawn drawn = member ? DrawMember(session, screen, table, item.names[0], item.names[1])
                         : DrawImage(session, screen, table, item.names[0]);
    std::string source = NameSource(session, item.names[0]);
    if (member) source = item.names[0] + " (" + source + ")";
    std::string result = std::to_string(drawn.result) + "  " + drawn.meaning;
    if (drawn.result != 0) {
      result = std::string(drawn.exportName) + ": " + result;
      ++failures;
    }
    std::string at = std::to_string(item.x) + "," + std::to_string(item.y);
    std::printf("  %-11s %-22s %-26s %s\n", at.c_str(), source.c_str(), item.names.back().c_str(), result.c_str());
  }
  int saved = SaveScreen(command, screen, settings.output);
  if (saved != ExitDone) return saved;
  if (failures > 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "tavrospi scene: %d of %u pictures were not drawn\n", failures,
                 static_cast<unsigned>(items.size()));
    return ExitDllAnswer;
  }
  return ExitDone;
}
