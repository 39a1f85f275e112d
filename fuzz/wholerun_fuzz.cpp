// Fuzz target: the whole program, from start-up to exit, on an image or a
// spanned set made from the input, through the host backend with real files
// and a scripted user.
//
// Input: a 22-byte head, then the header strings block, then the archive.
//   0     layout: 1 spanned, 2 ".EXE" parts, 4 stub check after the headers,
//         8 a wrong stub CRC, 16 a wrong entry point, 32 no header strings,
//         64 the end record checked, 128 an unfinished image
//   1-4   the image's flags (only the bits the stub knows are kept)
//   5     the machine and the user: bits 0-2 the code page, 8 the dialog's
//         folder left as shown, 16 the overwrite box checked, bits 5-6 how
//         often Unzip is pressed, 128 the after-unzip command's box cleared
//   6     the command-line tail (bits 0-2), the Shift key (8)
//   7-10  the answers to message boxes, a nibble each (0 ends them)
//   11    the password dialog, two bits a showing: 1 the right password,
//         2 a wrong one, 3 Cancel (0 ends them, then the dialog is closed)
//   12    the person at each disk prompt, two bits a prompt: 0 the next
//         disk, 1 leave the disk, 2 disk 1, 3 give up
//   13-14 the length of the header strings block
//   15-20 up to three cuts of the archive into disks (0: none)
//   21    disks whose label is wrong, a bit each
// The image is a minimal PE stub with the parameter block, checked as the
// building tool would make it unless the layout says otherwise; a spanned
// set is written as one folder a disk on the removable drive A:.
//
// What must hold for every input: no crash, no hang, no read or write out
// of bounds, an exit code of 0 to 3 (3: the after-unzip command could not
// be started; a started program's own code is 0 here), and no file created
// anywhere but under the unzip folder in use (no folder anywhere but in the
// scratch folder, which is the only drive the machine has).  And a run that
// ends with exit code 0 has written exactly the files, and the bytes, that a
// central-directory reader (fuzz/reference_reader.h) lists and extracts from
// the same image: whatever the walk met, no archive shows readers one thing
// and the stub another.  With WHOLERUN_ECHO set in the environment each run
// prints what sfxrun would.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "extract/output.h"
#include "extract/spanned.h"
#include "fuzz/reference_reader.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "startup/cmdline.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "tools/answer_words.h"
#include "ui/password.h"
#include "ui/status.h"

namespace {

namespace fs = std::filesystem;

const size_t kHead = 22;
const uint32_t kStubSize = 512, kPeOffset = 0x80, kBlockOffset = 0x180, kEntryPoint = 0x1234;
const uint32_t kKnownFlags = SFX_OVERWRITE | SFX_CUSTOM_CAPTION | SFX_ENCRYPTED | SFX_AUTO |
                             SFX_RUN_COMMAND | SFX_INSTALL_VERB | SFX_SETUP_TITLE |
                             SFX_STARTUP_QUESTION | SFX_OK_CANCEL;
const UINT kCodePages[8] = {1252, 932, 936, 949, 950, 1250, 874, 1252};
const char *const kTails[8] = {"", "-info", "/auto", "-AUTO C:\\auto", "-noauto",
                               "-auto ..\\..\\up", "x -autox", "-auto \"C:\\q d\""};
const char *const kPassword = "fuzz";

std::string Scratch;  // the host folder behind C: (and A:\ for a set)
std::string Image;    // the image's bytes, when it is one file
int Runs;             // extraction runs begun: each draws its key

struct Disks {
  std::vector<std::string> folders;
  size_t inDrive = 0;
  uint8_t script = 0;
  int prompts = 0;
} Pile;

// The person at a disk prompt: what they do is read from the input; once
// it is used up they give up, so no prompt is asked for ever.
int AtBox(const char *text) {
  int prompt = DiskPromptOf(text);
  if (!prompt) return 0;
  bool missing = prompt == MSG_WRONG_DISK;
  int step = Pile.prompts < 4 ? (Pile.script >> (2 * Pile.prompts)) & 3 : 3;
  Pile.prompts++;
  if (step == 3 || Pile.folders.empty()) return missing ? IDABORT : IDCANCEL;
  if (step == 0 && Pile.inDrive + 1 < Pile.folders.size()) Pile.inDrive++;
  if (step == 2) Pile.inDrive = 0;
  HostMapDrive('A', Pile.folders[Pile.inDrive].c_str(), DRIVE_REMOVABLE);
  return 0;
}

bool Inside(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/' && path.find("/../") == std::string::npos;
}

// The host path of a Windows path.  The host backend has made it full and
// normal, and nothing in the scratch folder is a link, so where it says is
// where the file system puts it.
std::string HostPathOf(const char *path) {
  std::string host;
  return HostResolvePath(path, &host) ? host : "";
}

PlatFile CreateWriteChecked(const char *path, uint32_t size, bool onlyNew) {
  // The engine reads a bare drive ("C:") as the drive's root, as its users
  // do, not as the drive's current folder.
  std::string unzip = UnzipFolder;
  if (unzip.size() == 2 && unzip[1] == ':') unzip += "\\";
  std::string file = HostPathOf(path), folder = HostPathOf(unzip.c_str());
  // A network path (an unzip folder such as "\\server\share") names no
  // host file: the host backend refuses it, as a missing server would.
  if (file.empty()) return HostTable().CreateWrite(path, size, onlyNew);
  if (!Inside(file, Scratch) || !Inside(file, folder)) {
    fprintf(stderr, "a file created outside the unzip folder %s: %s (%s)\n", UnzipFolder, path,
            file.c_str());
    abort();
  }
  return HostTable().CreateWrite(path, size, onlyNew);
}

bool CreateFolderChecked(const char *path) {
  std::string folder = HostPathOf(path);
  // A network path, as for files: the host backend refuses it.
  if (folder.empty()) return HostTable().CreateFolder(path);
  if (!Inside(folder, Scratch)) {
    fprintf(stderr, "a folder created outside the scratch folder: %s (%s)\n", path, folder.c_str());
    abort();
  }
  return HostTable().CreateFolder(path);
}

void Put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The engine's own CRC: the images are made to pass its check.
uint32_t CrcOf(const std::string &bytes) {
  MakeCrcTable();
  CrcRegister = 0xFFFFFFFFu;
  UpdateCrc((const uint8_t *)bytes.data(), (uint32_t)bytes.size());
  return ~CrcRegister;
}

// The stub with its parameter block, then the header strings, then `first`
// (the archive, or the first piece of a set with ".EXE" parts).
std::string MakeImage(uint8_t layout, uint32_t flags, const std::string &strings,
                      const std::string &first) {
  std::string image(kStubSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, kPeOffset);
  memcpy(&image[kPeOffset], "PE\0\0", 4);
  Put32(image, kPeOffset + 40, kEntryPoint);
  bool withStrings = !(layout & 32);
  if (withStrings) image += strings;
  uint32_t archiveOffset = (uint32_t)image.size();
  image += first;
  size_t end = image.rfind(std::string("PK\5\6", 4));
  SfxParams block{};
  const uint8_t signature[8] = {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  memcpy(block.Signature, signature, 8);
  block.ArchiveOffset = archiveOffset;
  block.HeaderStringsOffset = withStrings ? kStubSize : 0;
  block.EndRecordOffset = (layout & 64) && end != std::string::npos ? (uint32_t)end : 0;
  block.TotalSize = (uint32_t)first.size();
  block.SfxFlags = flags;
  block.CompleteMarker = (layout & 128) ? 0 : 0xFFFF;
  block.ExpectedEntryPoint = (layout & 16) ? kEntryPoint + 1 : kEntryPoint;
  memcpy(&image[kBlockOffset], &block, sizeof block);
  uint32_t start = (layout & 4) ? kPeOffset + 248 : 0;
  uint32_t crc = CrcOf(image.substr(start, archiveOffset - start));
  Put32(image, kBlockOffset + 8, (layout & 8) ? ~crc : crc);
  memcpy(&SfxParamBlock, &image[kBlockOffset], sizeof SfxParamBlock);
  return image;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Lays out the image, or the set's disks, under the scratch folder; returns
// the running image's Windows path.
std::string LayOut(const uint8_t *head, const std::string &strings, const std::string &archive) {
  uint8_t layout = head[0];
  uint32_t flags = Get32(head + 1) & kKnownFlags;
  if (layout & 4) flags |= SFX_CRC_AFTER_HEADERS;
  if (!(layout & 1)) {
    fs::create_directories(Scratch + "/img");
    Image = MakeImage(layout, flags, strings, archive);
    WriteFile(Scratch + "/img/SETUP.EXE", Image);
    return "C:\\img\\SETUP.EXE";
  }
  bool exeParts = (layout & 2) != 0;
  flags |= SFX_SPANNED | (exeParts ? (uint32_t)SFX_SPANNED_EXE : 0u);
  std::vector<size_t> cuts = {0};
  for (int i = 0; i < 3; i++) {
    size_t at = Get16(head + 15 + 2 * i);
    if (at > cuts.back() && at < archive.size()) cuts.push_back(at);
  }
  cuts.push_back(archive.size());
  for (size_t d = 0; d + 1 < cuts.size(); d++) {
    std::string folder = Scratch + "/disk" + std::to_string(d + 1);
    fs::create_directories(folder);
    Pile.folders.push_back(folder);
    // Disk d + 1 of at most four, or disk 9 for a wrong label.
    std::string label = "PKBACK# 00" + std::to_string((head[21] >> d) & 1 ? 9 : d + 1) + "\n";
    WriteFile(folder + "/.windows-label", label);
    std::string piece = archive.substr(cuts[d], cuts[d + 1] - cuts[d]);
    if (d == 0) {
      WriteFile(folder + "/SETUP.EXE", MakeImage(layout, flags, strings, exeParts ? piece : ""));
      if (!exeParts) WriteFile(folder + "/SETUP.ZIP", piece);
    } else {
      WriteFile(folder + (exeParts ? "/SETUP.EXE" : "/SETUP.ZIP"), piece);
    }
  }
  HostMapDrive('A', Pile.folders[0].c_str(), DRIVE_REMOVABLE);
  return "A:\\SETUP.EXE";
}

void ScriptUser(const uint8_t *head) {
  uint8_t user = head[5];
  for (int i = 0; i < 8; i++) {
    int answer = (Get32(head + 7) >> (4 * i)) & 15;
    if (answer == 0 || answer > IDNO) break;
    HostQueueAnswer(answer);
  }
  for (int i = 0; i < 4; i++) {
    int step = (head[11] >> (2 * i)) & 3;
    if (step == 0) break;
    if (step == 3) {
      HostScriptNested(HostAction{HostAction::CLICK, IDCANCEL, "", 0, nullptr});
      continue;
    }
    HostScriptNested(
        HostAction{HostAction::TYPE, IDC_PASSWORD, step == 1 ? kPassword : "wrong", 0, nullptr});
    HostScriptNested(HostAction{HostAction::CLICK, IDOK, "", 0, nullptr});
  }
  if (!(user & 8)) HostScript(HostAction{HostAction::TYPE, IDC_FOLDER, "C:\\out", 0, nullptr});
  if (user & 16) HostScript(HostAction{HostAction::CHECK, IDC_OVERWRITE, "", BST_CHECKED, nullptr});
  if (user & 128) HostScript(HostAction{HostAction::CHECK, IDC_RUNCMD, "", BST_UNCHECKED, nullptr});
  for (int i = 0; i < ((user >> 5) & 3); i++)
    HostScript(HostAction{HostAction::CLICK, IDOK, "", 0, nullptr});
}

void CountRun(uint32_t key[2]) {
  Runs++;
  HostTable().RandomKey(key);
}

// The regular files below `folder`, by their path from it in lower case
// (Windows names are blind to case), and where each is.
std::map<std::string, std::string> FilesBelow(const std::string &folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto &e : fs::recursive_directory_iterator(folder, error)) {
    if (!e.is_regular_file(error)) continue;
    std::string name = e.path().lexically_relative(folder).generic_string();
    for (char &c : name) c = (char)tolower((unsigned char)c);
    files[name] = e.path().string();
  }
  return files;
}

// An entry name as a path below the unzip folder: one leading separator
// dropped, "\" and "/" alike, empty components gone, in lower case; empty
// for a folder's name.
std::string PathOfEntry(const std::string &name) {
  if (name.empty() || name.back() == '/' || name.back() == '\\') return "";
  std::string path;
  size_t i = (name[0] == '/' || name[0] == '\\') ? 1 : 0;
  for (; i < name.size(); i++) {
    char c = name[i] == '\\' ? '/' : (char)tolower((unsigned char)name[i]);
    if (c == '/' && (path.empty() || path.back() == '/')) continue;
    path += c;
  }
  return path;
}

std::string Lower(std::string text) {
  for (char &c : text) c = (char)tolower((unsigned char)c);
  return text;
}

std::string ReadHostFile(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

// After one completed run of one file in a single-byte code page: the
// files that are new below the unzip folder are those the reference reader
// lists, each with its bytes where it can tell them (not encrypted, and
// the name given once).
void CheckAgainstTheReader(const std::map<std::string, std::string> &before) {
  std::vector<ReferenceEntry> listed;
  if (!ReadReference(Image, &listed)) {
    fprintf(stderr, "a completed run of an image no reader lists\n");
    abort();
  }
  std::map<std::string, int> times;
  for (const ReferenceEntry &e : listed)
    if (!PathOfEntry(e.name).empty()) times[PathOfEntry(e.name)]++;
  std::string folder = HostPathOf(UnzipFolder);
  if (folder.empty()) return;
  std::map<std::string, std::string> written;
  for (const auto &file : FilesBelow(folder)) {
    bool old = false;
    for (const auto &b : before) old = old || b.second == file.second;
    if (!old) written.insert(file);
  }
  for (const auto &file : written)
    if (!times.count(file.first)) {
      fprintf(stderr, "written but listed by no reader: %s\n", file.first.c_str());
      abort();
    }
  for (const ReferenceEntry &e : listed) {
    std::string path = PathOfEntry(e.name);
    if (path.empty()) continue;
    auto at = written.find(path);
    // A file that was there before (the image itself) may have been kept.
    bool there = false;
    for (const auto &b : before) there = there || Lower(b.second) == Lower(folder + "/" + path);
    if (at == written.end() && there) continue;
    if (at == written.end()) {
      fprintf(stderr, "listed but not written: %s\n", path.c_str());
      abort();
    }
    if (e.decoded && times[path] == 1 && ReadHostFile(at->second) != e.data) {
      fprintf(stderr, "written with other bytes than a reader extracts: %s\n", path.c_str());
      abort();
    }
  }
}

void Prepare() {
  // In memory where the machine has it: files come and go at every run.
  std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  pattern += "/wholerun-fuzz-XXXXXX";
  char *folder = &pattern[0];
  if (!mkdtemp(folder)) abort();
  Scratch = fs::weakly_canonical(folder).string();
  // Nothing of the process's own surroundings may reach a run.
  unsetenv("TMP");
  unsetenv("TEMP");
  atexit([] {
    std::error_code error;
    fs::remove_all(Scratch, error);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool prepared = (Prepare(), true);
  (void)prepared;
  if (size > 0x20000) return 0;
  uint8_t head[kHead] = {0};
  memcpy(head, data, size < kHead ? size : kHead);
  size_t rest = size > kHead ? size - kHead : 0;
  size_t stringsSize = Get16(head + 13);
  if (stringsSize > rest) stringsSize = rest;
  std::string strings((const char *)data + kHead, stringsSize);
  std::string archive((const char *)data + kHead + stringsSize, rest - stringsSize);

  std::error_code error;
  fs::remove_all(Scratch, error);
  fs::create_directories(Scratch);
  HostResetMachine();
  HostClearUser();
  HostUnmapDrive('Z');
  HostMapDrive('C', Scratch.c_str());
  HostSetCodePage(kCodePages[head[5] & 7]);
  HostSetShiftKey((head[6] & 8) != 0);
  Pile = Disks();
  Pile.script = head[12];
  HostSetBoxHook(AtBox);
  // To see what a run did: the boxes, the status lines and the programs it
  // would start, as sfxrun prints them.
  static FILE *echo = getenv("WHOLERUN_ECHO") ? stdout : nullptr;
  HostSetBoxEcho(echo);
  HostSetTextEcho(echo);
  HostSetStartEcho(echo);
  Plat = HostTable();
  Plat.CreateWrite = CreateWriteChecked;
  Plat.CreateFolder = CreateFolderChecked;
  Plat.RandomKey = CountRun;
  Runs = 0;
  Image.clear();
  HostSetModulePath(LayOut(head, strings, archive).c_str());
  const std::map<std::string, std::string> before = FilesBelow(Scratch);
  ScriptUser(head);
  UnzipFolder[0] = 0;
  AutoMode = false;
  CurrentDisk = 1;
  int code = MainRoutine(kTails[head[6] & 7]);
  if (code < 0 || code > 3) abort();
  UINT page = kCodePages[head[5] & 7];
  if (code == 0 && Runs == 1 && !Image.empty() && page == 1252) CheckAgainstTheReader(before);
  return 0;
}
