// draw, list, draw-member, scene and info: pictures and archives through
// the exports, in the order a script calls them, and what the CLI's own
// look at the plug-ins adds (a picture's size, members' sizes and dates).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_commands.h"
#include "cli_probe.h"
#include "cli_session.h"

namespace {

// Describes only the option that is particular to this command. Help appends the shared screen,
// session and plug-in options straight after this text, which is why it ends inside the option
// list.
const char DrawHelp[] =
    "usage: tavrospi draw FILE [-o OUT.png] [--at X,Y] [--size WxH] [--palette]\n"
    "                     [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "\n"
    "Draws the picture FILE onto a screen of its own, as a script does: SpiInit,\n"
    "then ImageLoad(screen, FILE, palette table) with the screen's drawing\n"
    "position at X,Y, and with -o writes the screen as a PNG file. FILE is read\n"
    "from the data pack when the pack holds that name, otherwise from disk.\n"
    "Without --size the screen has the picture's own size (grown by X,Y when\n"
    "they are positive), read from the GetPictureInfo of the plug-in that\n"
    "accepts the file; a picture that needs a larger screen than the largest\n"
    "exits with 3: give --size, and the picture is cut at the screen's edges.\n"
    "\n"
    "  --at X,Y            where the picture's top-left corner goes (default 0,0)\n";

const char ListHelp[] =
    "usage: tavrospi list ARCHIVE [--names] [--plugins DIR] [--pack FILE,OFFSET]\n"
    "\n"
    "Lists the members of an archive as a script does: SetArcName(ARCHIVE),\n"
    "GetArcFiles (the member count, and minus the longest name's length), a\n"
    "string-array variable sized from those two numbers, then GetArcStr. The\n"
    "names printed are the ones that draw-member and ArcImageLoad take, each\n"
    "with its size and date (local time), which the archive plug-in's own\n"
    "GetArchiveInfo gives (the exports give names only). ARCHIVE is read from\n"
    "the data pack when the pack holds that name, otherwise from disk.\n"
    "\n"
    "  --names             only the member names on standard output, one a line,\n"
    "                      ended by LF; the calls go to standard error\n";

const char DrawMemberHelp[] =
    "usage: tavrospi draw-member ARCHIVE MEMBER [-o OUT.png] [--at X,Y] [--size WxH]\n"
    "           [--palette] [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "\n"
    "Draws the picture MEMBER of an archive onto a screen of its own, as a\n"
    "script does: SetArcName(ARCHIVE), then ArcImageLoad(screen, MEMBER,\n"
    "palette table), and with -o writes the screen as a PNG file. MEMBER is\n"
    "named as 'tavrospi list' prints it (letter case aside). Without --size\n"
    "the screen has the picture's own size (grown by X,Y when they are\n"
    "positive); a picture that needs a larger screen than the largest exits\n"
    "with 3: give --size, and the picture is cut at the screen's edges.\n"
    "\n"
    "  --at X,Y            where the picture's top-left corner goes (default 0,0)\n";

// The 640x480 named here is the size that ScreenSettings holds when --size is absent; DrawOne's
// note about an unknown size repeats it, so the texts have to change together with that default.
const char SceneHelp[] =
    "usage: tavrospi scene [-o OUT.png] [--size WxH] [--palette] ITEM...\n"
    "                      [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "  ITEM: --image X,Y FILE | --member X,Y ARCHIVE MEMBER\n"
    "\n"
    "Draws several pictures onto ONE screen, in the order given, each with its\n"
    "top-left corner at X,Y: an --image through ImageLoad (from the pack or\n"
    "disk), a --member through SetArcName(ARCHIVE) and ArcImageLoad. Prints a\n"
    "table of what it drew and where each picture came from, and with -o\n"
    "writes the screen as a PNG file, also when an item fails (the exit code\n"
    "is then 1). The screen is 640x480 unless --size is given.\n"
    "\n"
    "  --image X,Y FILE    a picture file\n"
    "  --member X,Y ARCHIVE MEMBER\n"
    "                      a picture stored in an archive\n";

const char InfoHelp[] =
    "usage: tavrospi info FILE [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "       tavrospi info ARCHIVE MEMBER [--plugins DIR] [--pack FILE,OFFSET] [--use PLUGIN]\n"
    "\n"
    "Tells what a picture is and which image plug-in decodes it: its width,\n"
    "height, bits per pixel and colour count as that plug-in's GetPicture\n"
    "gives them, or why no plug-in does. The plug-in is found as Tavrospi.dll\n"
    "finds it: the one chosen with --use, else the first image plug-in of\n"
    "the folder's scan whose IsSupported accepts the file. FILE is read from\n"
    "the data pack when the pack holds that name, otherwise from disk; a\n"
    "MEMBER is extracted by the archive plug-in that accepts ARCHIVE.\n";

const char ExtractHelp[] =
    "usage: tavrospi extract ARCHIVE MEMBER [-o FILE] [--plugins DIR] [--pack FILE,OFFSET]\n"
    "\n"
    "Writes the bytes of the member MEMBER of an archive, as ArcImageLoad gets\n"
    "them: SetArcName(ARCHIVE), then the archive plug-in that the DLL would\n"
    "choose (the first of the folder's scan whose IsSupported accepts the\n"
    "archive) finds the member by name regardless of case (GetFileInfo) and\n"
    "extracts it (GetFile). MEMBER is named as 'tavrospi list' prints it.\n"
    "\n"
    "  -o FILE             where the bytes go (without it: standard output,\n"
    "                      and the calls go to standard error)\n";

// Ends in an open list on purpose: ExitCodes puts the meaning of 0 in front and that of 3 behind.
// InfoCommand writes its own text, because its code 1 covers a file that cannot be read.
const char ExitOneLine[] =
    "1 an export answered an error or no plug-in accepts the file (the answer\n"
    "is printed in words); 2 wrong arguments; ";

// The exit codes as each command gives them.
std::string ExitCodes(const char* done, const char* three) {
  return std::string("\nExit codes: 0 ") + done + "; " + ExitOneLine + "3 " + three + ".\n";
}

// A command's help: its text, the options it takes, its exit codes.
std::string Help(const char* body, bool screen, bool use, const std::string& exitCodes) {
  // The order matters for the reader: the command's own options, then the shared ones in the same
  // list, then the exit codes, which bring their own blank line.
  return std::string(body) + (screen ? ScreenOptionsHelp : "") + SessionOptionsHelp + (use ? UseOptionHelp : "") +
         exitCodes;
}

// Parses, answers --help, and checks the positional count (from `fewest`
// to `most`).
bool Prepare(const char* command, const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
             const std::string& help, size_t fewest, size_t most, Arguments& args, int& exitCode) {
  // exitCode is written only when this returns false, and the caller must then return it at once.
  // --help is answered before the names are counted, so that "draw --help" works without a FILE,
  // but after parsing, so that a malformed option is still reported as a usage error.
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
  size_t given = args.positionals.size();
  if (given < fewest || given > most) {
    // Gives "expected 1 or 2 names" for info, "expected 1 name" for draw and "expected 2 names"
    // for draw-member.
    std::string wanted = std::to_string(fewest) + (most > fewest ? " or " + std::to_string(most) : "");
    exitCode = UsageError(command, "expected " + wanted + " name" + (most == 1 ? "" : "s") + ", got " +
                                       std::to_string(given),
                          help.c_str());
    return false;
  }
  return true;
}

// Draws one picture (ImageLoad) or one archive member (SetArcName, then
// ArcImageLoad) at the screen's drawing position. The answer, and which
// export gave it.
struct Drawn {
  // Needed because drawing a member takes two exports and may stop at the first; a message has to
  // name the one that answered the error.
  const char* exportName;
  Answer answer;
  const char* meaning;
};

// The position is not an argument here: the caller sets it with DrawAt beforehand, and the export
// finds it in the screen's record. Printing is left to the caller, since draw shows the call and
// scene shows a table row.
Drawn DrawImage(Session& session, CliScreen& screen, PaletteTable& table, const std::string& file) {
  Answer answer = Ask([&] { return session.dll.ImageLoad(screen.record(), file.c_str(), 0, &table); });
  return {"ImageLoad", answer, ResultMeaning(ExportKind::Picture, answer.result)};
}

Drawn DrawMember(Session& session, CliScreen& screen, PaletteTable& table, const std::string& archive,
                 const std::string& member) {
  // The archive is named again for each member, because the items of a scene may come from
  // different archives and ArcImageLoad takes no archive name. When naming fails, the member is
  // not tried, so that it is not looked up in the wrong archive.
  Answer named = Ask([&] { return session.dll.SetArcName(0, archive.c_str(), 0, 0); });
  if (named.result != 0) return {"SetArcName", named, ResultMeaning(ExportKind::SetArcName, named.result)};
  Answer answer = Ask([&] { return session.dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table); });
  return {"ArcImageLoad", answer, ResultMeaning(ExportKind::Picture, answer.result)};
}

// SetArcName(archive), printed: ExitDone, or the exit code of its failure.
int NameArchive(Session& session, const char* command, const std::string& archive) {
  // Serves the commands that show each export call, so the call line is printed on success as well
  // as on failure. DrawMember asks the same question silently for scene. ExitDone is 0, which lets
  // callers write "if (int failed = ...)".
  Answer named = Ask([&] { return session.dll.SetArcName(0, archive.c_str(), 0, 0); });
  const char* meaning = ResultMeaning(ExportKind::SetArcName, named.result);
  PrintCall("SetArcName(" + Quoted(archive) + ")", named, meaning);
  return named.result != 0 ? ReportFailure(command, "SetArcName", named, meaning) : ExitDone;
}

// The bytes of a picture file, or of an archive member extracted by the
// archive plug-in that accepts the archive, as the DLL gets them. False
// with the reason in words.
bool PictureBytes(const Session& session, const std::vector<std::string>& names, std::string& bytes,
                  std::string& problem) {
  // names holds FILE alone, or ARCHIVE and MEMBER. bytes first receives the file itself and is the
  // final result for a single name; with two names it serves as the archive's content on the way
  // and ends up holding the member's. On failure its content is not meaningful, only problem is.
  const std::string& file = names[0];
  if (!FetchNamedFile(session, file, bytes)) return problem = NameProblem(session, file), false;
  if (bytes.empty()) return problem = file + " is empty", false;
  if (names.size() == 1) return true;
  // The empty string stands where ProbePicture passes the plug-in chosen with --use: that choice
  // concerns image plug-ins and must not restrict the search for an archive plug-in.
  Acceptance archive = FindAcceptingPlugin(session.pluginFolder, PluginKind::Archive, "", file, bytes);
  if (archive.plugin.empty()) return problem = "no archive plug-in accepts " + file, false;
  // The archive has to leave bytes before the extraction, because ExtractMember reads the archive
  // and writes the member, and both would otherwise be the same string.
  std::string archiveBytes = std::move(bytes);
  if (!ExtractMember(session.pluginFolder, archive.plugin, archiveBytes, names[1], bytes, problem)) return false;
  // ExtractCommand compares problem with exactly this wording to let an empty member through, so
  // the two places must be changed together.
  if (bytes.empty()) return problem = names[1] + " is empty", false;
  return true;
}

// The image plug-in that accepts the picture (names: FILE, or ARCHIVE and
// MEMBER) and what it decodes. False with the reason in words.
// sizeOnly: the width and height are enough (GetPictureInfo, no decode).
bool ProbePicture(const Session& session, const std::vector<std::string>& names, bool sizeOnly, std::string& plugin,
                  PictureFacts& facts, std::string& problem) {
  std::string bytes;
  if (!PictureBytes(session, names, bytes, problem)) return false;
  // The plug-in is asked about names.back(), which is the file for one name and the member for
  // two, so that an extracted picture is judged by its own name and not by the archive's.
  Acceptance image =
      FindAcceptingPlugin(session.pluginFolder, PluginKind::Image, session.chosenPlugin, names.back(), bytes);
  if (image.plugin.empty()) {
    problem = "no image plug-in accepts " + names.back();
    // Lists the plug-ins that were asked and refused, which tells a folder without a fitting
    // plug-in apart from one where no image plug-in was asked at all.
    if (!image.asked.empty()) {
      problem += " (asked:";
      for (const std::string& asked : image.asked) problem += " " + asked;
      problem += ")";
    }
    return false;
  }
  plugin = image.plugin;
  return sizeOnly ? ReadPictureSize(session.pluginFolder, plugin, bytes, facts, problem)
                  : ReadPictureFacts(session.pluginFolder, plugin, bytes, facts, problem);
}

// draw and draw-member: one picture on a screen of its own.
int DrawOne(const char* command, const std::vector<std::string>& words, bool member) {
  // Everything that the words alone can decide is checked before OpenSession, so a typing error
  // costs no DLL load. Then the order is fixed: find the size, build the screen, set the position,
  // draw, save. The screen cannot grow later, which is why the size has to be known before the
  // export is called.
  std::string help = Help(member ? DrawMemberHelp : DrawHelp, true, true,
                          ExitCodes("drawn (and with -o saved)",
                                    "Tavrospi.dll cannot be loaded, the picture needs a larger screen than the "
                                    "largest (give --size), or the PNG file cannot be written"));
  Arguments args;
  int exitCode = ExitDone;
  size_t names = member ? 2 : 1;
  if (!Prepare(command, words, ScreenCommandOptions({{"--at", 1}}), help, names, names, args, exitCode))
    return exitCode;
  ScreenSettings settings;
  std::string error;
  int x = 0, y = 0;
  if (!ReadScreenSettings(args, settings, error)) return UsageError(command, error, help.c_str());
  // Tested before any drawing, so that an output that cannot be written is reported at once. A
  // non-zero value is the exit code to return; 0 lets the command go on.
  if (int unwritable = CheckOutput(command, settings.output)) return unwritable;
  if (args.Has("--at") && !ParsePoint(args.Value("--at"), x, y))
    return UsageError(command, "--at takes X,Y, e.g. 10,20", help.c_str());

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  std::string sizeNote;
  if (!settings.sized) {
    std::string plugin, problem;
    PictureFacts facts;
    // Only width and height are needed here, so the probe is told not to decode the picture; the
    // DLL decodes it when it draws.
    if (ProbePicture(session, args.positionals, true, plugin, facts, problem)) {
      // The offset enlarges the screen only when it is positive. A 300x200 picture at 10,-20 gets
      // a screen of 310x200: the ten columns on the left are added, while the part above the top
      // edge is cut off and the height is not reduced.
      long width = long{facts.width} + (x > 0 ? x : 0), height = long{facts.height} + (y > 0 ? y : 0);
      // The sides are tested before their product. long has 32 bits on Windows, and the short
      // circuit means that only sides within MostScreenSide are multiplied.
      if (width < 1 || height < 1 || width > MostScreenSide || height > MostScreenSide ||
          width * height > MostScreenPixels) {
        std::fprintf(stderr, "tavrospi %s: the picture needs a %ldx%ld screen; give --size WxH (%s)\n", command,
                     width, height, SizeRule);
        return ExitHost;
      }
      settings.width = static_cast<int>(width), settings.height = static_cast<int>(height);
    } else {
      // An unknown size does not end the command: the DLL is still asked to draw, and its own
      // answer is the one reported. The note is kept until the draw has succeeded, since after a
      // failure it would only distract from the cause.
      sizeNote = "note: the picture's size is unknown (" + problem + "); the screen is 640x480";
    }
  }
  CliScreen screen(settings.width, settings.height, settings.paletteMode);
  if (int failed = ScreenFailure(command, screen)) return failed;
  PaletteTable table{};
  // Must come before the export call, which takes no coordinates and reads the position from the
  // screen's record.
  screen.DrawAt(x, y);
  std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
  Drawn drawn;
  if (member) {
    // Uses NameArchive and not DrawMember, so that the SetArcName call is printed as a line of its
    // own before ArcImageLoad.
    if (int failed = NameArchive(session, command, args.positionals[0])) return failed;
    Answer answer =
        Ask([&] { return session.dll.ArcImageLoad(screen.record(), args.positionals[1].c_str(), 0, &table); });
    drawn = {"ArcImageLoad", answer, ResultMeaning(ExportKind::Picture, answer.result)};
    PrintCall("ArcImageLoad(screen, " + Quoted(args.positionals[1]) + ")" + at, drawn.answer, drawn.meaning);
  } else {
    drawn = DrawImage(session, screen, table, args.positionals[0]);
    PrintCall("ImageLoad(screen, " + Quoted(args.positionals[0]) + ")" + at, drawn.answer, drawn.meaning);
  }
  // Returns before saving, so a failed draw writes no PNG. SceneCommand differs: it saves whatever
  // was drawn.
  if (drawn.answer.result != 0) return ReportFailure(command, drawn.exportName, drawn.answer, drawn.meaning);
  if (!sizeNote.empty()) std::printf("%s\n", sizeNote.c_str());
  return SaveScreen(command, screen, settings.output);
}

// "2024-03-05 06:07" in local time, as unzip -l shows a date.
std::string LocalDate(uint32_t timestamp) {
  // A zero timestamp counts as "no date". The dashes have the same 16 characters as a real date,
  // which keeps the table's column straight.
  if (timestamp == 0) return "---------- -----";
  // Unix seconds are moved to the FILETIME epoch and scaled to 100 ns: timestamp 1 becomes
  // 11644473601 * 10000000 = 116444736010000000. The arithmetic has to be 64-bit throughout; the
  // result is then split into its low and high halves.
  uint64_t ticks = (uint64_t{timestamp} + 11644473600ull) * 10000000ull;  // 100 ns since 1601
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
  SYSTEMTIME time;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) return "---------- -----";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute);
  return text;
}

// The listed names with sizes and dates, as unzip -l shows them. The
// records come from the archive plug-in that accepts the archive.
void PrintMemberTable(const Session& session, const std::string& archive, const std::vector<std::string>& names) {
  // The names were already listed by the DLL; this second look at the archive only adds sizes and
  // dates. If it fails, problem says why, a note is printed and the table still appears.
  std::vector<MemberRecord> records;
  std::string bytes, problem;
  if (!FetchNamedFile(session, archive, bytes)) {
    problem = archive + " cannot be read";
  } else {
    Acceptance plugin = FindAcceptingPlugin(session.pluginFolder, PluginKind::Archive, "", archive, bytes);
    if (plugin.plugin.empty()) problem = "no archive plug-in accepts it";
    else ReadArchiveRecords(session.pluginFolder, plugin.plugin, bytes, records, problem);
  }
  if (!problem.empty()) std::printf("note: no sizes or dates: %s\n", problem.c_str());

  std::printf("%10s  %-16s  %s\n", "Length", "Date       Time", "Name");
  std::printf("%10s  %-16s  %s\n", "----------", "---------- -----", "----");
  // 64 bits, because the sum of several 32-bit member sizes can pass 4 GiB.
  uint64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // The DLL lists the records in order: the record at the same place, or
    // failing that the first of that name.
    const MemberRecord* record = i < records.size() && records[i].name == names[i] ? &records[i] : nullptr;
    // Runs only when the record at the same place has another name, and stops at the first match
    // because record is then set. Trying the place first matters for duplicates: two members
    // called a.bmp at places 0 and 1 each keep their own size, where a search by name would give
    // both the first one's.
    for (size_t k = 0; record == nullptr && k < records.size(); ++k)
      if (records[k].name == names[i]) record = &records[k];
    // A name without a record shows "?" and adds nothing to the total, yet it still counts in the
    // member number on the last line.
    if (record != nullptr) {
      total += record->fileSize;
      std::printf("%10u  %-16s  %s\n", record->fileSize, LocalDate(record->timestamp).c_str(), names[i].c_str());
    } else {
      std::printf("%10s  %-16s  %s\n", "?", "", names[i].c_str());
    }
  }
  std::printf("%10s  %-16s  %s\n", "----------", "", "----");
  std::printf("%10llu  %-16s  %u member%s\n", static_cast<unsigned long long>(total), "",
              static_cast<unsigned>(names.size()), names.size() == 1 ? "" : "s");
}

}  // namespace

int DrawCommand(const std::vector<std::string>& words) { return DrawOne("draw", words, false); }
int DrawMemberCommand(const std::vector<std::string>& words) { return DrawOne("draw-member", words, true); }

int ExtractCommand(const std::vector<std::string>& words) {
  const char* command = "extract";
  std::string help = Help(ExtractHelp, false, false,
                          ExitCodes("written", "Tavrospi.dll cannot be loaded or the output cannot be written"));
  Arguments args;
  int exitCode = ExitDone;
  if (!Prepare(command, words, SessionOptions({{"-o", 1}}), help, 2, 2, args, exitCode)) return exitCode;
  const std::string& archive = args.positionals[0];
  const std::string& member = args.positionals[1];
  std::string output = args.Value("-o");
  // Has to happen before NameArchive prints its call, or that line would be mixed into the
  // member's bytes on standard output.
  if (output.empty()) callStream = stderr;  // standard output carries the bytes
  if (int unwritable = CheckOutput(command, output)) return unwritable;

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  // The bytes below come from the plug-in directly and not from this export; naming the archive
  // first shows the DLL's own answer and ends the command with it when the DLL refuses the
  // archive.
  if (int failed = NameArchive(session, command, archive)) return failed;

  std::string bytes, problem;
  // An empty member is an error for drawing but a valid result here: bytes is then empty and a
  // file of 0 bytes is written. An empty archive still fails, because its message names the
  // archive and not the member.
  if (!PictureBytes(session, {archive, member}, bytes, problem) && problem != member + " is empty") {
    // stdout is buffered, so without the flush the error could appear ahead of the call lines when
    // both streams go to the same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "tavrospi extract: %s\n", problem.c_str());
    return ExitDllAnswer;
  }
  if (output.empty()) {
    std::fflush(stdout);
    // Both tests are needed: fwrite may merely fill the buffer and report every byte as taken, and
    // a full disk or closed pipe then shows only when fflush pushes the data out.
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    if (!whole) {
      std::fprintf(stderr, "tavrospi extract: standard output took fewer than the member's %u bytes\n",
                   static_cast<unsigned>(bytes.size()));
      return ExitHost;
    }
    return ExitDone;
  }
  if (!WriteWholeFile(output, bytes)) {
    std::fprintf(stderr, "tavrospi extract: cannot write %s\n", output.c_str());
    return ExitHost;
  }
  std::fprintf(callStream, "wrote %s (%u bytes of %s)\n", output.c_str(), static_cast<unsigned>(bytes.size()),
               member.c_str());
  return ExitDone;
}

int ListCommand(const std::vector<std::string>& words) {
  const char* command = "list";
  std::string help = Help(ListHelp, false, false,
                          ExitCodes("listed", "Tavrospi.dll cannot be loaded, or a member name is too long for a "
                                              "host variable"));
  Arguments args;
  int exitCode = ExitDone;
  if (!Prepare(command, words, SessionOptions({{"--names", 0}}), help, 1, 1, args, exitCode)) return exitCode;
  const std::string& archive = args.positionals[0];
  bool namesOnly = args.Has("--names");
  // Set before the session opens and the first call is printed, so that standard output holds
  // member names and nothing else.
  if (namesOnly) callStream = stderr;

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  if (int failed = NameArchive(session, command, archive)) return failed;

  // A count that stays at -1 tells "no plug-in accepts the archive" from an
  // archive whose names are all empty: both answer 0.
  int32_t count = -1;
  Answer files = Ask([&] { return session.dll.GetArcFiles(&count, "", 0, 0); });
  // A result of 0 is ambiguous by itself, so the untouched count decides which words are shown.
  // The same test below turns this case into a failure although the result is not positive.
  const char* meaning = files.result <= 0 && count < 0 ? "no plug-in accepts the file; the count was not written"
                                                       : ResultMeaning(ExportKind::GetArcFiles, files.result);
  PrintCall("GetArcFiles(&count, \"\")", files, meaning);
  if (files.result > 0 || count < 0) return ReportFailure(command, "GetArcFiles", files, meaning);
  // The export answers minus the longest length: -12 becomes 12, and 0 means that no name has any
  // characters.
  int32_t longest = -files.result;
  std::fprintf(callStream, "%u member%s, the longest name %d bytes\n", static_cast<unsigned>(count),
               count == 1 ? "" : "s", longest);

  // Sized as a script sizes it: count elements of longest + 1 bytes, in
  // 4-byte units.
  int32_t units = (longest + 1 + 3) / 4;
  // The rounding leaves room for the closing NUL: 11 bytes need 3 units (12 bytes), 12 bytes need
  // 4 (16 bytes). elementLength is a signed 16-bit field, so 0x7FFF units, a name of 131067 bytes,
  // is the largest that fits.
  if (units > 0x7FFF) {
    std::fprintf(stderr, "tavrospi list: a name of %d bytes does not fit a host variable\n", longest);
    return ExitHost;
  }
  size_t elementBytes = static_cast<size_t>(units) * 4;
  // An archive without members still gets one element, so that the variable handed to GetArcStr
  // has real storage behind it.
  size_t elements = count > 0 ? static_cast<size_t>(count) : 1;
  // The trailing parentheses zero the block, so an element that the DLL leaves alone reads back as
  // an empty name.
  std::unique_ptr<char[]> storage(new char[elements * elementBytes]());
  HostVariable names{};
  names.elementLength = static_cast<int16_t>(units);
  // The record only points at the block. storage keeps the ownership and has to live until the
  // names have been copied into memberNames.
  names.data = storage.get();
  Answer listed = Ask([&] { return session.dll.GetArcStr(&names, "", 0, 0); });
  const char* listedMeaning = ResultMeaning(ExportKind::GetArcStr, listed.result);
  PrintCall("GetArcStr(names, \"\")", listed, listedMeaning);
  if (listed.result != 0) return ReportFailure(command, "GetArcStr", listed, listedMeaning);
  std::vector<std::string> memberNames;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = storage.get() + static_cast<size_t>(i) * elementBytes;
    // The length is bounded by the element, so a name that fills its element without a NUL does
    // not run on into the next one.
    memberNames.emplace_back(name, strnlen(name, elementBytes));
  }
  if (namesOnly) {
    for (const std::string& name : memberNames) std::printf("%s\n", name.c_str());
    return ExitDone;
  }
  PrintMemberTable(session, archive, memberNames);
  return ExitDone;
}

int InfoCommand(const std::vector<std::string>& words) {
  const char* command = "info";
  std::string help = Help(InfoHelp, false, true,
                          "\nExit codes: 0 told; 1 the file cannot be read or no plug-in decodes it (the cause\n"
                          "is printed); 2 wrong arguments; 3 Tavrospi.dll cannot be loaded.\n");
  Arguments args;
  int exitCode = ExitDone;
  // Two names mean ARCHIVE and MEMBER. The count alone selects the meaning, here and in
  // PictureBytes.
  if (!Prepare(command, words, SessionOptions({}, true), help, 1, 2, args, exitCode)) return exitCode;

  Session session;
  if (int opened = OpenSession(args, command, session)) return opened;
  std::string plugin, problem;
  PictureFacts facts;
  // Asks for the full facts, which means a real decode: bits per pixel and colour count are wanted
  // as well as the size. No drawing export is called, so no screen is needed.
  if (!ProbePicture(session, args.positionals, false, plugin, facts, problem)) {
    std::fflush(stdout);
    std::fprintf(stderr, "tavrospi info: %s\n", problem.c_str());
    return ExitDllAnswer;
  }
  // For a single file the text tells where it was read from; for a member it names the archive.
  std::string picture = args.positionals.size() == 2 ? args.positionals[1] + " in " + args.positionals[0]
                                                     : args.positionals[0] + " (" + NameSource(session, args.positionals[0]) + ")";
  std::printf("%s\n", picture.c_str());
  std::printf("  plug-in         %s\n", plugin.c_str());
  std::printf("  width           %d\n", facts.width);
  std::printf("  height          %d\n", facts.height);
  std::printf("  bits per pixel  %u\n", facts.bitCount);
  if (facts.colorCount > 0) std::printf("  colours         %u (a colour table)\n", facts.colorCount);
  else std::printf("  colours         none (no colour table above 8 bits per pixel)\n");
  return ExitDone;
}

// Collects all items first, so that a bad point in the last one is reported before anything is
// drawn. After that a failing item does not stop the others: it is counted, gets its row in the
// table, and decides the exit code only at the end.
int SceneCommand(const std::vector<std::string>& words) {
  const char* command = "scene";
  std::string help = Help(SceneHelp, true, true,
                          ExitCodes("every picture drawn (and with -o saved)",
                                    "Tavrospi.dll cannot be loaded or the PNG file cannot be written"));
  Arguments args;
  int exitCode = ExitDone;
  // --image takes two values and --member three, the point being the first of each. No bare names
  // are allowed, so a word outside an option is a usage error.
  if (!Prepare(command, words, ScreenCommandOptions({{"--image", 2}, {"--member", 3}}), help, 0, 0, args, exitCode))
    return exitCode;
  ScreenSettings settings;
  std::string error;
  if (!ReadScreenSettings(args, settings, error)) return UsageError(command, error, help.c_str());
  if (int unwritable = CheckOutput(command, settings.output)) return unwritable;
  struct Item {
    int x, y;
    std::vector<std::string> names;  // FILE, or ARCHIVE and MEMBER
  };
  std::vector<Item> items;
  // The options are walked in the order given, images and members mixed, because a later picture
  // is drawn over an earlier one. Looking them up by name would lose that order.
  for (const GivenOption& option : args.options) {
    if (option.name != "--image" && option.name != "--member") continue;
    // The first value is the point and the rest are the names: "--member 10,20 A B" gives x = 10,
    // y = 20 and the names A and B. The number of names later tells a member from a file.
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
  // One table serves all the items, as they share one screen, so each call receives it as the
  // previous one left it.
  PaletteTable table{};
  int failures = 0;
  struct Row {
    std::string at, source, picture, result;
  };
  std::vector<Row> rows;
  for (const Item& item : items) {
    screen.DrawAt(item.x, item.y);
    bool member = item.names.size() == 2;
    Drawn drawn = member ? DrawMember(session, screen, table, item.names[0], item.names[1])
                         : DrawImage(session, screen, table, item.names[0]);
    std::string source = NameSource(session, item.names[0]);
    if (member) source = item.names[0] + " (" + source + ")";
    std::string result = std::to_string(drawn.answer.result) + "  " + drawn.meaning;
    if (drawn.answer.result != 0) {
      // A failed row names the export, since for a member it may be SetArcName or ArcImageLoad,
      // and shows the DLL's first reason in place of the general meaning when there is one.
      result = std::string(drawn.exportName) + ": " + std::to_string(drawn.answer.result) + "  " +
               FailureCause(drawn.answer, drawn.meaning);
      ++failures;
    }
    rows.push_back({std::to_string(item.x) + "," + std::to_string(item.y), source, item.names.back(), result});
  }
  // Each column as wide as its longest entry.
  Row heading{"at", "from", "picture", "result"};
  // Starting from the heading's own lengths keeps a column from becoming narrower than its title
  // when all its entries are short.
  size_t atWidth = heading.at.size(), sourceWidth = heading.source.size(), pictureWidth = heading.picture.size();
  for (const Row& row : rows) {
    atWidth = std::max(atWidth, row.at.size());
    sourceWidth = std::max(sourceWidth, row.source.size());
    pictureWidth = std::max(pictureWidth, row.picture.size());
  }
  // The heading goes in front as an ordinary row, so the same format string aligns it with the
  // entries. The last column is not padded.
  rows.insert(rows.begin(), heading);
  for (const Row& row : rows)
    std::printf("  %-*s  %-*s  %-*s  %s\n", static_cast<int>(atWidth), row.at.c_str(), static_cast<int>(sourceWidth),
                row.source.c_str(), static_cast<int>(pictureWidth), row.picture.c_str(), row.result.c_str());
  // Saving comes before the failures are judged, so the PNG shows the pictures that did succeed.
  // If saving itself fails, its exit code wins over the 1 for pictures that were not drawn.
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
