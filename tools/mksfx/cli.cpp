// The mksfx command: see cli.hpp.
#include "cli.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "codepage.hpp"
#include "compress.hpp"
#include "inputs.hpp"
#include "namecheck.hpp"
#include "sink.hpp"
#include "paramblock.hpp"
#include "zipin.hpp"

namespace mksfx {

namespace {

// Options that only set stub flag bits. parse_options ORs the bits in when an argument matches
// exactly, so their order does not matter and a repeat changes nothing.
const std::map<std::string, std::uint32_t>& flag_options() {
  static const std::map<std::string, std::uint32_t> flags = {
      {"--overwrite", SFX_OVERWRITE},
      {"--auto", SFX_AUTO},
      {"--crc-after-headers", SFX_CRC_AFTER_HEADERS},
      {"--install-verb", SFX_INSTALL_VERB},
      {"--setup-title", SFX_SETUP_TITLE},
      {"--question", SFX_STARTUP_QUESTION},
      {"--ok-cancel", SFX_OK_CANCEL},
      {"--silent", SFX_SILENT},
      {"--wait", SFX_WAIT},
      // The installer waits for its command before it removes the folder.
      {"--temp", SFX_TEMP_FOLDER | SFX_WAIT},
  };
  return flags;
}

// A number from `low` to `high`, for the option `name`.
int parse_number(const std::string& name, const std::string& text, int low, int high) {
  // At most three digits go to stoi, so stoi can neither throw nor overflow. Any other text
  // becomes -1, which is below the low bounds used here (0 and 1) and is refused. Example: "9"
  // gives 9, while "-1" and "12a" get the message.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const int n = digits ? std::stoi(text) : -1;
  if (n < low || n > high)
    throw Error(name + " takes a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not \"" + text + "\"");
  return n;
}

// A disk's size in bytes; the stub reads its files with 32-bit offsets.
std::uint64_t parse_disk_size(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text) {
    // A non-digit, or a value already past 0x7FFFFFFF before the next digit, sets n to 0x80000000.
    // That is one past the limit and keeps resetting itself, so the final check refuses it and the
    // multiply never overflows. Example: "2147483648" reaches 214748364, then 2147483648, and is
    // refused; "0" gives 0 and is refused.
    if (c < '0' || c > '9' || n > 0x7FFFFFFF) n = 0x80000000ull;
    else n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (text.empty() || n == 0 || n > 0x7FFFFFFF)
    throw Error("--span takes a disk size in bytes, from 1 to 2147483647, not \"" + text + "\"");
  return n;
}

int parse_code_page(const std::string& text) {
  // Five digits at most keep stoi in range. Whether the page itself is accepted is left to
  // check_code_page.
  const bool digits = !text.empty() && text.size() <= 5 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) throw Error("--codepage takes a code page number such as 1252, not \"" + text + "\"");
  const int page = std::stoi(text);
  check_code_page(page);
  return page;
}

// Splits "--name=value" so that both "--level 9" and "--level=9" work.
bool split_value(const std::string& arg, std::string& name, std::string& value) {
  const std::size_t eq = arg.find('=');
  // Only an argument starting with "--" is split, at its first '=': "--run=a=b" gives name "--run"
  // and value "a=b". "-o=x" is not split, and it later falls through as an unknown option.
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return false;
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

bool takes_value(const std::string& name) {
  // The options that take a value, given either after '=' or as the next argument. Each name here
  // has a branch in set_value.
  static const char* const names[] = {"-o",       "--output",  "--stub",    "--zip",
                                      "--level",  "--folder",  "--message", "--caption",
                                      "--info",   "--span",    "--codepage", "--password",
                                      "--password-file", "--run",   "--run-params",
                                      "--icon",   "--version-info", "--threads"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// The file's first line, without its CR LF or LF: a password file often
// holds other lines (a note, a second password), and a password never
// holds a line break.
std::string password_from_file(const std::string& path) {
  // The bytes are kept raw; the conversion to the code page happens later, in
  // password_in_code_page. Example: "secret\r\nnote\n" gives "secret". A file that is empty or
  // holds only "\r" says "holds no password", and one that starts with a line break says "has an
  // empty first line".
  const Bytes bytes = read_file(path);
  std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.erase(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty())
    throw Error("--password-file " + path +
                (end == std::string::npos ? " holds no password" : " has an empty first line"));
  return text;
}

// A control character cannot be typed into the stub's password box (tab
// and the line keys move around the dialog): a password holding one opens
// nothing. C1 controls are written in UTF-8 as C2 80 to C2 9F.
bool holds_control_character(const std::string& utf8) {
  // Looks at UTF-8 bytes: C0 controls below 0x20, DEL, and the pairs C2 80 to C2 9F. next is 0
  // past the end, so a trailing lone C2 is not counted here.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) return true;
  }
  return false;
}

void add_version_info(Options& o, const std::string& argument) {
  // parse_version_info splits KEY=VALUE. A key that is already present is refused, so each key
  // appears once, in the order it was given.
  const auto entry = parse_version_info(argument);
  for (const auto& given : o.resources.version)
    if (given.first == entry.first)
      throw Error("--version-info " + entry.first + " is given twice");
  o.resources.version.push_back(entry);
}

// The password as the Windows user types it: in the image's code page, as
// the dialog hands it to the stub. The dialog refuses an empty password and
// reads at most 254 bytes. Never quoted in a message.
std::string password_in_code_page(const std::string& utf8, int page) {
  if (holds_control_character(utf8))
    throw Error("the password holds a control character (a NUL, tab or line break...), "
                "which cannot be typed");
  std::string bytes;
  // Only kFits goes on; bytes then holds the password in the page. The 254 limit applies to these
  // converted bytes, not to the UTF-8 length: a character of two UTF-8 bytes counts once in a page
  // that holds it in one byte.
  switch (utf8_in_code_page(utf8, page, bytes)) {
    case PageText::kNotUtf8:
      throw Error("the password is not UTF-8 text");
    case PageText::kNotInPage:
      throw Error("the password cannot be written in code page " + std::to_string(page) +
                  ", which a Windows user types it in (choose another with --codepage)");
    case PageText::kFits:
      break;
  }
  if (bytes.size() > 254)
    throw Error("the password is " + std::to_string(bytes.size()) +
                " bytes long; the self-extractor reads at most 254");
  return bytes;
}

void set_value(Options& o, const std::string& name, const std::string& value) {
  // set_once has already refused a repeat. --caption and --run also set their stub flag, and
  // --codepage also switches entry names from UTF-8 to that page; the comma operator runs both
  // steps in one branch. An empty --password or --password-file is refused before the branch that
  // stores it.
  if (name == "-o" || name == "--output") o.output = value;
  else if (name == "--stub") o.stub = value;
  else if (name == "--zip") o.zip = value;
  else if (name == "--level") o.level = parse_number(name, value, 0, kMaxLevel);
  else if (name == "--threads") o.threads = parse_number(name, value, 1, kMaxThreads);
  else if (name == "--folder") o.settings.texts.folder = value;
  else if (name == "--message") o.settings.texts.message = value;
  else if (name == "--caption") o.settings.texts.caption = value, o.settings.flags |= SFX_CUSTOM_CAPTION;
  else if (name == "--info") o.settings.texts.info = value;
  else if (name == "--span") o.span.disk_size = parse_disk_size(value);
  else if (name == "--codepage") o.code_page = parse_code_page(value), o.utf8_names = false;
  else if (name == "--password" && value.empty()) throw Error("--password needs a text: the dialog refuses an empty one");
  else if (name == "--password") o.password = value;
  else if (name == "--password-file" && value.empty())
    throw Error("--password-file needs a file");
  else if (name == "--password-file") o.password_file = value;
  else if (name == "--run") o.settings.texts.run_command = value, o.settings.flags |= SFX_RUN_COMMAND;
  else if (name == "--run-params") o.settings.texts.run_params = value;
  else if (name == "--icon") o.resources.icon = value;
  else if (name == "--version-info") add_version_info(o, value);
}

// An option's one name, for "-o" and "--output" alike.
std::string long_name(const std::string& name) {
  // given stores the long spelling, so "-o a --output b" is caught as a repeat, and kConflicts and
  // kNeeds name only long forms.
  if (name == "-o") return "--output";
  if (name == "-h") return "--help";
  return name;
}

// Options that say opposite things, or one thing twice in two ways: the
// command does not guess which one was meant.
struct Conflict {
  const char* first;
  const char* second;
  const char* message;
};
// check_options throws the message of the first pair in this order whose two options were both
// given. --store is recorded in given by its own name, so "--store --level 6" is refused here
// rather than the later option quietly winning.
const Conflict kConflicts[] = {
    {"--password", "--password-file",
     "--password and --password-file both give the password: give one"},
    {"--store", "--level", "--store is --level 0: give one of them"},
    {"--no-crc", "--crc-whole-file",
     "--no-crc leaves the stub check out, --crc-whole-file says where it starts: give one"},
    {"--no-crc", "--crc-after-headers",
     "--no-crc leaves the stub check out, --crc-after-headers says where it starts: give one"},
    {"--crc-whole-file", "--crc-after-headers",
     "--crc-whole-file and --crc-after-headers start the stub check at different places: give one"},
    {"--zip", "--store",
     "--store and --level do not apply to --zip: its entries are copied as they are"},
    {"--zip", "--level",
     "--store and --level do not apply to --zip: its entries are copied as they are"},
    {"--zip", "--password",
     "--password does not apply to --zip: its entries are copied as they are"},
    {"--zip", "--password-file",
     "--password-file does not apply to --zip: its entries are copied as they are"},
};

// Options that only qualify another one.
struct Needs {
  const char* option;
  const char* needed;
  const char* message;
};
// Each option here needs the other one on the command line. Switches such as --ok-cancel are
// recorded in given at the end of the parse loop, so they are counted too.
const Needs kNeeds[] = {
    {"--ok-cancel", "--question", "--ok-cancel gives the --question its buttons: give one"},
    {"--run-params", "--run", "--run-params gives the parameters of the --run command: give one"},
    {"--install-verb", "--run", "--install-verb opens the --run command: give one"},
    {"--span-exe", "--span", "--span-exe needs --span SIZE"},
    {"--zip-names-in-codepage", "--zip",
     "--zip-names-in-codepage reads the names of a --zip archive: give one"},
};

// The command is opened from the unzip folder: a path that leaves it would
// start whatever lies there on the user's machine. A blank or a dot ending
// a component is dropped by Windows, so "..." and ".. " are ".." too.
void check_run_command(const std::string& command) {
  if (command.empty()) throw Error("--run needs a command");
  // A leading slash or backslash, or any ':' (as in a drive such as C:), makes the command
  // absolute.
  if (command[0] == '\\' || command[0] == '/' || command.find(':') != std::string::npos)
    throw Error("--run " + command +
                " is an absolute path: give a file of the archive, opened in the unzip folder, "
                "or a program Windows finds by its name");
  // Splits on both kinds of separator. A component made only of dots and blanks, with at least two
  // dots, is refused: "a/../b", "..." and ".. " fail, while "." and "a..b" pass. start may reach
  // size, so an empty last component is still visited; end + 1 then moves start past size and ends
  // the loop.
  std::size_t start = 0;
  while (start <= command.size()) {
    std::size_t end = command.find_first_of("\\/", start);
    if (end == std::string::npos) end = command.size();
    const std::string part = command.substr(start, end - start);
    if (part.find("..") != std::string::npos && part.find_first_not_of(". ") == std::string::npos)
      throw Error("--run " + command + " leads out of the unzip folder with \"..\"");
    start = end + 1;
  }
}

void check_options(const Options& o, const std::set<std::string>& given) {
  // The checks run in a fixed order, which decides the message shown. A missing output comes
  // first, then conflicts, then needs, then missing inputs. The flag checks read settings.flags,
  // so --temp, which also sets SFX_WAIT, is refused without --run.
  if (o.output.empty()) throw Error("no output file: use -o OUT.exe");
  if (!o.zip.empty() && !o.inputs.empty())
    throw Error("--zip wraps an existing archive: give no other inputs with it");
  for (const Conflict& c : kConflicts)
    if (given.count(c.first) && given.count(c.second)) throw Error(c.message);
  for (const Needs& n : kNeeds)
    if (given.count(n.option) && !given.count(n.needed)) throw Error(n.message);
  if (o.zip.empty() && o.inputs.empty()) throw Error("no inputs: name files or folders, or use --zip");
  if (o.settings.flags & SFX_RUN_COMMAND) check_run_command(o.settings.texts.run_command);
  if ((o.settings.flags & SFX_STARTUP_QUESTION) && o.settings.texts.message.empty())
    throw Error("--question asks the --message text: give one");
  if ((o.settings.flags & SFX_TEMP_FOLDER) && !(o.settings.flags & SFX_RUN_COMMAND))
    throw Error("--temp runs the --run command in its folder: give one");
  if ((o.settings.flags & SFX_WAIT) && !(o.settings.flags & SFX_RUN_COMMAND))
    throw Error("--wait waits for the --run command: give one");
  if ((o.settings.flags & SFX_TEMP_FOLDER) && !o.settings.texts.folder.empty())
    throw Error("--temp unzips into a new temporary folder, which it removes: "
                "--folder does not apply");
}

// "@FILE" stands for the arguments FILE holds, one a line, as compilers and
// linkers take them: a line is taken as it stands (blanks and quotes
// included, its CR dropped), blank lines and lines starting with "#" are
// skipped. A line of the file that begins with "@" is an argument like any
// other, and so is "@NAME" after "--": an input whose name begins with "@"
// is given that way.
std::vector<std::string> with_argument_files(const std::vector<std::string>& args) {
  // Each "@FILE" is expanded once. Its lines are pushed as they stand and are never expanded
  // again, even when they begin with "@". A lone "@" (size below 2) is an ordinary argument.
  // options_done carries across files and the command line, so a "--" line in a file makes every
  // later "@NAME" literal.
  std::vector<std::string> out;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || arg.size() < 2 || arg[0] != '@') {
      options_done = options_done || arg == "--";
      out.push_back(arg);
      continue;
    }
    const std::string path = arg.substr(1);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read the arguments file " + path);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A line of only blanks and tabs counts as blank. The '#' must be the first character, so "
      // #x" is an argument.
      if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
      options_done = options_done || line == "--";
      out.push_back(line);
    }
    // bad() rather than fail(): getline sets failbit at the normal end of the file.
    if (in.bad()) throw Error("cannot read the arguments file " + path);
  }
  return out;
}

}  // namespace

// Arguments are expanded first, then parsed in one pass. Inputs are collected in order, and every
// option's long name goes into given for the later checks. Conversion of the password happens
// last, after every check has passed.
Options parse_options(const std::vector<std::string>& given_args) {
  const std::vector<std::string> args = with_argument_files(given_args);
  Options o;
  // Signing rewrites the PE checksum and the certificate entry in the
  // headers, so by default the stub check starts past them.
  o.settings.flags = SFX_CRC_AFTER_HEADERS;
  std::set<std::string> given;
  bool options_done = false;
  // A value given twice: the first would be dropped without a word.
  // --version-info gives one key each time (a key twice is refused there).
  const auto set_once = [&](const std::string& name, const std::string& value) {
    // insert returns false on a repeat. --version-info may repeat because add_version_info refuses
    // a repeated key instead. For the output option the message names both spellings, since either
    // may have been used.
    if (!given.insert(long_name(name)).second && name != "--version-info")
      throw Error((long_name(name) == "--output" ? "-o/--output" : name) +
                  " is given twice: give it once");
    set_value(o, name, value);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name, value;
    // An argument not starting with '-', an empty one, a lone "-", or anything after "--" is an
    // input. The continue skips the given.insert at the end of the loop.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
      continue;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--no-follow") {
      o.no_follow = true;
    } else if (arg == "--zip-names-in-codepage") {
      o.zip_names = ZipNames::kAsCodePage;
    } else if (arg == "--store") {
      o.level = 0;
    } else if (arg == "--span-exe") {
      o.span.exe_parts = true;
    } else if (arg == "--admin") {
      o.resources.admin = true;
    } else if (arg == "--no-crc") {
      o.settings.stub_crc = false;
    } else if (arg == "--crc-whole-file") {
      o.settings.flags &= ~SFX_CRC_AFTER_HEADERS;
    } else if (flag_options().count(arg)) {
      o.settings.flags |= flag_options().at(arg);
    } else if (split_value(arg, name, value) && takes_value(name)) {
      set_once(name, value);
      continue;
    } else if (takes_value(arg)) {
      if (i + 1 >= args.size()) throw Error(arg + " needs a value");
      set_once(arg, args[++i]);
      continue;
    } else {
      throw Error("unknown option " + arg + " (see --help)");
    }
    // Switches are recorded by their long name for kConflicts and kNeeds; repeating a switch is
    // not refused.
    given.insert(long_name(arg));
  }
  // Without a check, where it would start means nothing.
  if (!o.settings.stub_crc) o.settings.flags &= ~SFX_CRC_AFTER_HEADERS;
  // --help and --version return before check_options, so they work without -o or inputs. An
  // unknown option still throws in the loop above.
  if (o.help || o.version) return o;
  check_options(o, given);
  // The file is read only after check_options, which refuses --password with --password-file, so
  // at most one of them sets the password. Its text then gets the same control, code page and
  // length checks as --password.
  if (!o.password_file.empty()) o.password = password_from_file(o.password_file);
  if (!o.password.empty()) o.password = password_in_code_page(o.password, o.code_page);
  return o;
}

void print_usage(std::ostream& out) {
  out << "usage: mksfx [options] -o OUT.exe FILE-OR-FOLDER...\n"
         "       mksfx [options] -o OUT.exe --zip ARCHIVE.zip\n"
         "       mksfx @ARGS.txt\n"
         "\n"
         "Makes a self-extracting archive from a copy of the stub and the given\n"
         "files and folders (each folder adds its contents), or from an existing\n"
         "ZIP archive. @FILE stands for the arguments in FILE, one a line (blank\n"
         "lines and lines starting with # are skipped); after -- a name that\n"
         "begins with @ is an input.\n"
         "\n"
         "  -o, --output OUT.exe   the self-extractor to write\n"
         "  --zip ARCHIVE.zip      wrap this archive instead of adding inputs\n"
         "  --stub PATH            stub to use (default: the i686 stub that was\n"
         "                         built or installed with mksfx)\n"
         "  --level 0-12           deflate level (default 6): 1 is fastest, 12\n"
         "                         smallest; 0 stores\n"
         "  --threads N            compress on N threads (default: one per core);\n"
         "                         the output is the same for any N. Memory:\n"
         "                         about 28 MiB plus 16 MiB per thread at most\n"
         "  --store                store entries uncompressed (--level 0)\n"
         "  --password TEXT        encrypt every file with the traditional ZIP\n"
         "                         encryption (weak; 254 bytes at most)\n"
         "  --password-file FILE   the same, the password read from FILE's first line\n"
         "  --folder TEXT          default folder to unzip to (260 bytes at most)\n"
         "  --message TEXT         start-up message (513 bytes at most)\n"
         "  --caption TEXT         window caption (64 bytes at most)\n"
         "  --info TEXT            information text (511 bytes at most)\n"
         "  --codepage N           write the entry names in this Windows code page\n"
         "                         (874, 932, 936, 949, 950, 1250-1258) instead of\n"
         "                         UTF-8; also the page of the password (default\n"
         "                         1252)\n"
         "  --run COMMAND          program or document to open in the unzip folder\n"
         "                         when unzipping is done (256 bytes at most)\n"
         "  --run-params TEXT      parameters of the --run command (256 bytes at most)\n"
         "  --overwrite            overwrite existing files without asking\n"
         "  --auto                 unzip at once and close (unattended)\n"
         "  --question             ask the start-up message as a question\n"
         "  --ok-cancel            ask it with OK and Cancel, not Yes and No\n"
         "  --install-verb         open the after-unzip command with the Install verb\n"
         "  --wait                 wait for the --run command and exit with its exit\n"
         "                         code\n"
         "  --temp                 installer: unzip into a new folder under TMP, run\n"
         "                         the --run command there, wait for it, remove the\n"
         "                         folder, exit with the command's exit code\n"
         "  --silent               silent mode by default: no box, dialog or window\n"
         "  --setup-title          title the dialog as a setup program\n"
         "  --icon FILE.ico        the program icon: FILE.ico's images replace the stub's\n"
         "  --version-info KEY=VALUE  version information shown in the file's\n"
         "                         properties (repeatable); KEY is one of Comments,\n"
         "                         CompanyName, FileDescription, FileVersion,\n"
         "                         InternalName, LegalCopyright, LegalTrademarks,\n"
         "                         OriginalFilename, ProductName, ProductVersion; a\n"
         "                         dotted FileVersion or ProductVersion (1.2.3.4) also\n"
         "                         sets the numeric version\n"
         "  --admin                ask Windows for administrator rights at start\n"
         "                         (requireAdministrator) instead of running as the\n"
         "                         user who starts it\n"
         "  --crc-after-headers    leave the PE headers out of the stub check, so\n"
         "                         that the image can be signed (the default)\n"
         "  --crc-whole-file       check the stub from the file's first byte; a\n"
         "                         signed image then fails the check\n"
         "  --no-crc               no stub check at all\n"
         "  --span SIZE            write a set spanned over disks of SIZE bytes:\n"
         "                         disk1/, disk2/... beside OUT, each labelled\n"
         "  --span-exe             name the set's pieces .EXE instead of .ZIP\n"
         "  --zip-names-in-codepage  take --zip names without the UTF-8 mark or a\n"
         "                         Unicode path field as bytes of the code page\n"
         "                         (1252, or --codepage), even when they read as UTF-8\n"
         "  --no-follow            leave out symbolic links inside input folders\n"
         "                         (by default a link is stored as what it points\n"
         "                         to, also outside the folder)\n"
         "  -q, --quiet            no summary on standard error\n"
         "  -h, --help             show this text\n"
         "  --version              show mksfx's version\n"
         "\n"
         "The texts together may take 1256 bytes, terminators included.\n";
}

std::string default_stub_path() {
  std::error_code ec;
  // Finds the running program through /proc/self/exe. The build-tree stub (../win32 beside the
  // program's folder) is chosen when it exists, and also when the installed one does not, so a
  // later read error names the build-tree path. exists with an error code does not throw; an error
  // counts as absent.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find the default stub (" + ec.message() + ")");
  const std::filesystem::path bin = self.parent_path();
  const std::filesystem::path built = (bin / ".." / "win32" / "sfxstub.exe").lexically_normal();
  const std::filesystem::path installed =
      (bin / kInstalledStubFolder / "win32" / "sfxstub.exe").lexically_normal();
  if (std::filesystem::exists(built, ec) || !std::filesystem::exists(installed, ec))
    return built.string();
  return installed.string();
}

namespace {

namespace fs = std::filesystem;

// True when `path` is `folder` or lies below it; both are canonical.
bool inside(const fs::path& path, const fs::path& folder) {
  // A plain prefix test on canonical strings that needs a '/' right after the prefix, so "/a/bc"
  // is not inside "/a/b". Everything is inside "/".
  const std::string p = path.string(), f = folder.string();
  if (p == f || f == "/") return true;
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// A spanned set writes disk1/, disk2/... in `folder`.
bool in_disk_folder(const fs::path& path, const fs::path& folder) {
  // Takes the first component below folder and accepts "disk" followed by one or more digits:
  // "disk1/x" and "disk12" match, while "disk", "diskA" and folder itself do not.
  if (!inside(path, folder) || path == folder) return false;
  const std::string first = *path.lexically_relative(folder).begin();
  return first.size() > 4 && first.compare(0, 4, "disk") == 0 &&
         first.find_first_not_of("0123456789", 4) == std::string::npos;
}

// The files mksfx reads: inputs, the archive, the stub, the password file,
// the icon.
std::vector<std::string> files_read(const Options& o) {
  std::vector<std::string> paths = o.inputs;
  for (const std::string* p : {&o.zip, &o.stub, &o.password_file, &o.resources.icon})
    if (!p->empty()) paths.push_back(*p);
  // Without --stub the default path is checked too when it can be found; a failure to find it is
  // left for read_stub to report.
  if (o.stub.empty()) {
    try {
      paths.push_back(default_stub_path());
    } catch (const Error&) {
      // Reported when the stub is read.
    }
  }
  return paths;
}

// The output replaces what is at its path, and a later run over an input
// folder takes in what lies inside it: neither may be what mksfx was given.
// (A spanned set's files are checked when they are written.)
void check_output_place(const Options& o) {
  std::error_code ec;
  // folder is the canonical parent of the output; ec is reused by the calls below. For a single
  // image, each file that is read is compared with the output by device and inode, which catches
  // the same file reached under another name or through a link.
  const fs::path folder = fs::weakly_canonical(fs::absolute(o.output, ec).parent_path(), ec);
  struct stat out{};
  const bool single = o.span.disk_size == 0;
  if (single) check_replaceable(o.output);
  const bool exists = single && stat(o.output.c_str(), &out) == 0;
  for (const std::string& path : files_read(o)) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) continue;  // reported when it is read
    if (exists && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
      throw Error("-o " + o.output + " is " + path + ", which mksfx reads: it would be replaced");
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) continue;
    // Only a directory input can hold the output folder. For a spanned set, an input inside a
    // diskN folder beside the output is refused instead.
    if (S_ISDIR(st.st_mode) && inside(folder, canonical))
      throw Error("-o " + o.output + " lies inside the input folder " + path +
                  ": an image made from that folder again would take this one in");
    if (!single && in_disk_folder(canonical, folder))
      throw Error(path + " lies in a disk folder of the set -o " + o.output +
                  " writes: write the set elsewhere");
  }
}

NameForm name_form(const Options& o) { return NameForm{o.utf8_names, o.code_page}; }

// The file names of the archive, as the stub reads them.
std::vector<std::string> file_names(const ArchiveParts& archive) {
  // The name of a copied central record is read from just past kCentralFixed, with its 16-bit
  // length at offset 28. Names ending in '/' are folders and are skipped, as are folder entries
  // built from the inputs.
  std::vector<std::string> names;
  for (const ArchiveParts::Central& c : archive.centrals) {
    const std::size_t size = get16(c.bytes, 28);
    const std::string name(c.bytes.begin() + kCentralFixed, c.bytes.begin() + kCentralFixed + size);
    if (!name.empty() && name.back() != '/') names.push_back(name);
  }
  for (const Entry& e : archive.entries)
    if (!e.folder) names.push_back(e.name);
  return names;
}

// A command that is no entry may still be a program of the system (notepad.exe):
// only a warning. The command is compared as the stub will read it.
void warn_unless_entry(const Options& o, const ArchiveParts& archive, std::ostream& err) {
  const std::string& command = o.settings.texts.run_command;
  // The command is keyed as the stub reads command text, in the code page; each archive name is
  // keyed with the archive's own name form. So the two are compared by windows_name_key rather
  // than by raw bytes. An empty key never matches, so it always warns.
  const std::wstring key = windows_name_key(command, names_in_page(o.code_page));
  for (const std::string& name : file_names(archive))
    if (!key.empty() && windows_name_key(name, name_form(o)) == key) return;
  err << "mksfx: warning: --run " << command
      << " names no file of the archive; it is looked for in the unzip folder, then where "
         "Windows finds programs\n";
}

}  // namespace

namespace {

Bytes read_stub(const Options& o) {
  // An explicit --stub is read as it is; only a failure on the default path gets the hint to
  // choose one.
  if (!o.stub.empty()) return read_file(o.stub);
  try {
    return read_file(default_stub_path());
  } catch (const Error& e) {
    throw Error(std::string(e.what()) + " (choose a stub with --stub)");
  }
}

ArchiveParts read_archive(const Options& o, std::ostream& err) {
  std::vector<std::string> notes;
  // Notes from collecting inputs or reading the zip are printed before the image is written.
  // --threads is carried only on an archive built here; a --zip archive keeps its entries as they
  // are.
  if (o.zip.empty()) {
    std::vector<Entry> entries = collect_inputs(o.inputs, !o.no_follow, &notes);
    for (const std::string& note : notes) err << "mksfx: " << note << "\n";
    ArchiveParts parts =
        build_archive(names_as_written(std::move(entries), name_form(o)), o.level, o.password);
    parts.threads = o.threads;
    return parts;
  }
  ArchiveParts parts = read_zip(read_file(o.zip), name_form(o), o.zip_names, &notes);
  for (const std::string& note : notes) err << "mksfx: " << note << "\n";
  return parts;
}

// Inputs this large show their progress.
constexpr std::uint64_t kProgressFrom = 64ull << 20;

void write_one_image(const Options& o, const Bytes& stub, const ArchiveParts& archive,
                     std::ostream& err, bool err_is_terminal) {
  // Progress goes to err only when not quiet, when err is a terminal and when the content is at
  // least 64 MiB; otherwise progress.out stays unset. check_replaceable runs again right before
  // opening, after the stub and archive were read. The guard is in place before write_image, and
  // commit_output comes only after it succeeds.
  Progress progress;
  progress.total = archive.total_size;
  if (!o.quiet && err_is_terminal && archive.total_size >= kProgressFrom) progress.out = &err;
  check_replaceable(o.output);
  Sink sink = open_output(o.output);
  OutputGuard guard(sink);
  const ImageSummary s = write_image(sink, stub, archive, o.settings, &progress);
  commit_output(sink);
  if (!o.quiet)
    err << "mksfx: " << o.output << ": " << s.entries << (s.entries == 1 ? " entry, " : " entries, ")
        << s.total_size << " bytes, stored in " << s.archive_size << "; " << s.image_size
        << " bytes written\n";
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal) {
  // With no arguments the usage goes to err with exit 1, while --help sends it to out with exit 0.
  if (args.empty()) {
    print_usage(err);
    return 1;
  }
  try {
    const Options o = parse_options(args);
    if (o.help) {
      print_usage(out);
      return 0;
    }
    if (o.version) {
      out << "mksfx " << kVersion << "\n";
      return 0;
    }
    // The place checks run before the stub or any input is read. The stub's resources are changed
    // before the archive is built, and the warning about --run comes only after the output was
    // written.
    check_output_place(o);
    const Bytes stub = apply_resource_changes(read_stub(o), o.resources);
    const ArchiveParts archive = read_archive(o, err);
    if (o.span.disk_size) {
      const std::vector<SpanDisk> disks =
          make_spanned_set(stub, archive, o.settings, o.span, span_stem(o.output));
      write_spanned_set(o.output, disks);
      // The spanned summary counts entries with entry_count and always says "entries", even for
      // one.
      if (!o.quiet)
        err << "mksfx: " << o.output << ": " << entry_count(archive) << " entries, "
            << archive.total_size << " bytes, on " << disks.size() << " disks\n";
    } else {
      write_one_image(o, stub, archive, err, err_is_terminal);
    }
    if (o.settings.flags & SFX_RUN_COMMAND) warn_unless_entry(o, archive, err);
    return 0;
  } catch (const Error& e) {
    err << "mksfx: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << "mksfx: out of memory\n";
  } catch (const std::exception& e) {
    err << "mksfx: internal error: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace mksfx
