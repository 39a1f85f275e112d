// The mksfx command: see cli.hpp.
#include "cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "codepage.hpp"
#include "inputs.hpp"
#include "paramblock.hpp"
#include "zipin.hpp"

namespace mksfx {

namespace {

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

int parse_level(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9')
    throw Error("--level takes a number from 0 to 9, not \"" + text + "\"");
  return text[0] - '0';
}

// A disk's size in bytes; the stub reads its files with 32-bit offsets.
std::uint64_t parse_disk_size(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > 0x7FFFFFFF) n = 0x80000000ull;
    else n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (text.empty() || n == 0 || n > 0x7FFFFFFF)
    throw Error("--span takes a disk size in bytes, from 1 to 2147483647, not \"" + text + "\"");
  return n;
}

int parse_code_page(const std::string& text) {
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
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return false;
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

bool takes_value(const std::string& name) {
  static const char* const names[] = {"-o",       "--output",  "--stub",    "--zip",
                                      "--level",  "--folder",  "--message", "--caption",
                                      "--info",   "--span",    "--codepage", "--password",
                                      "--password-file", "--run",   "--run-params",
                                      "--icon",   "--version-info"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// The file's first line: one line feed (or CR LF) at its end is not part of
// the password.
std::string password_from_file(const std::string& path) {
  const Bytes bytes = read_file(path);
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) throw Error("--password-file " + path + " holds no password");
  return text;
}

// The stub's dialog refuses an empty password and reads at most 254 bytes;
// the cipher stops at a NUL.
void check_password(const std::string& password) {
  if (password.find('\0') != std::string::npos)
    throw Error("the password holds a NUL byte, which cannot be typed");
  if (password.size() > 254)
    throw Error("the password is " + std::to_string(password.size()) +
                " bytes long; the self-extractor reads at most 254");
}

void add_version_info(Options& o, const std::string& argument) {
  const auto entry = parse_version_info(argument);
  for (const auto& given : o.resources.version)
    if (given.first == entry.first)
      throw Error("--version-info " + entry.first + " is given twice");
  o.resources.version.push_back(entry);
}

void set_value(Options& o, const std::string& name, const std::string& value, bool& level_given) {
  if (name == "-o" || name == "--output") o.output = value;
  else if (name == "--stub") o.stub = value;
  else if (name == "--zip") o.zip = value;
  else if (name == "--level") o.level = parse_level(value), level_given = true;
  else if (name == "--folder") o.settings.texts.folder = value;
  else if (name == "--message") o.settings.texts.message = value;
  else if (name == "--caption") o.settings.texts.caption = value, o.settings.flags |= SFX_CUSTOM_CAPTION;
  else if (name == "--info") o.settings.texts.info = value;
  else if (name == "--span") o.span.disk_size = parse_disk_size(value);
  else if (name == "--codepage") o.code_page = parse_code_page(value);
  else if (name == "--password" && value.empty()) throw Error("--password needs a text: the dialog refuses an empty one");
  else if (name == "--password") o.password = value;
  else if (name == "--password-file") o.password = password_from_file(value);
  else if (name == "--run") o.settings.texts.run_command = value, o.settings.flags |= SFX_RUN_COMMAND;
  else if (name == "--run-params") o.settings.texts.run_params = value;
  else if (name == "--icon") o.resources.icon = value;
  else if (name == "--version-info") add_version_info(o, value);
}

void check_options(const Options& o, bool level_given) {
  if (o.output.empty()) throw Error("no output file: use -o OUT.exe");
  if (!o.zip.empty() && !o.inputs.empty())
    throw Error("--zip wraps an existing archive: give no other inputs with it");
  if (!o.zip.empty() && level_given)
    throw Error("--store and --level do not apply to --zip: its entries are copied as they are");
  if (o.zip.empty() && o.inputs.empty()) throw Error("no inputs: name files or folders, or use --zip");
  if (o.span.exe_parts && o.span.disk_size == 0) throw Error("--span-exe needs --span SIZE");
  if (!o.zip.empty() && !o.password.empty())
    throw Error("--password does not apply to --zip: its entries are copied as they are");
  check_password(o.password);
  if ((o.settings.flags & SFX_RUN_COMMAND) && o.settings.texts.run_command.empty())
    throw Error("--run needs a command");
  if (!o.settings.texts.run_params.empty() && !(o.settings.flags & SFX_RUN_COMMAND))
    throw Error("--run-params gives the parameters of the --run command: give one");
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

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  // Signing rewrites the PE checksum and the certificate entry in the
  // headers, so by default the stub check starts past them.
  o.settings.flags = SFX_CRC_AFTER_HEADERS;
  bool level_given = false, options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name, value;
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--store") {
      o.level = 0;
      level_given = true;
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
      set_value(o, name, value, level_given);
    } else if (takes_value(arg)) {
      if (i + 1 >= args.size()) throw Error(arg + " needs a value");
      set_value(o, arg, args[++i], level_given);
    } else {
      throw Error("unknown option " + arg + " (see --help)");
    }
  }
  // Without a check, where it would start means nothing.
  if (!o.settings.stub_crc) o.settings.flags &= ~SFX_CRC_AFTER_HEADERS;
  if (!o.help) check_options(o, level_given);
  return o;
}

void print_usage(std::ostream& out) {
  out << "usage: mksfx [options] -o OUT.exe FILE-OR-FOLDER...\n"
         "       mksfx [options] -o OUT.exe --zip ARCHIVE.zip\n"
         "\n"
         "Makes a self-extracting archive from a copy of the stub and the given\n"
         "files and folders (each folder adds its contents), or from an existing\n"
         "ZIP archive.\n"
         "\n"
         "  -o, --output OUT.exe   the self-extractor to write\n"
         "  --zip ARCHIVE.zip      wrap this archive instead of adding inputs\n"
         "  --stub PATH            stub to use (default: ../win32/sfxstub.exe\n"
         "                         beside the mksfx executable)\n"
         "  --level 0-9            deflate level (default 6); 0 stores\n"
         "  --store                store entries uncompressed (--level 0)\n"
         "  --password TEXT        encrypt every file with the traditional ZIP\n"
         "                         encryption (weak; 254 bytes at most)\n"
         "  --password-file FILE   the same, the password read from FILE's first line\n"
         "  --folder TEXT          default folder to unzip to (260 bytes at most)\n"
         "  --message TEXT         start-up message (513 bytes at most)\n"
         "  --caption TEXT         window caption (64 bytes at most)\n"
         "  --info TEXT            information text (511 bytes at most)\n"
         "  --codepage N           Windows code page of the entry names (default\n"
         "                         1252; 874, 932, 936, 949, 950, 1250-1258)\n"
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
         "  -h, --help             show this text\n"
         "\n"
         "The texts together may take 1256 bytes, terminators included.\n";
}

std::string default_stub_path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find the default stub (" + ec.message() + "): use --stub");
  return (self.parent_path() / ".." / "win32" / "sfxstub.exe").lexically_normal().string();
}

void write_output(const std::string& path, const Bytes& data) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw Error("cannot write " + path + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the modes a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  std::size_t done = 0;
  int error = 0;
  while (done < data.size() && error == 0) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    throw Error("cannot write " + path + ": " + std::strerror(error));
  }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    const Options o = parse_options(args);
    if (o.help) {
      print_usage(out);
      return 0;
    }
    Bytes stub;
    if (!o.stub.empty()) {
      stub = read_file(o.stub);
    } else {
      try {
        stub = read_file(default_stub_path());
      } catch (const Error& e) {
        throw Error(std::string(e.what()) + " (choose a stub with --stub)");
      }
    }
    stub = apply_resource_changes(stub, o.resources);
    const ArchiveParts archive =
        o.zip.empty() ? build_archive(names_in_code_page(collect_inputs(o.inputs), o.code_page), o.level,
                                      o.password)
                      : read_zip(read_file(o.zip), o.code_page);
    if (o.span.disk_size)
      write_spanned_set(o.output, make_spanned_set(stub, archive, o.settings, o.span, span_stem(o.output)));
    else
      write_output(o.output, make_image(stub, archive, o.settings));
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
