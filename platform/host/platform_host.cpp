// The host backend's files, folders, times and machine facts.
//
// Windows paths map onto the host's file system: "\" and "/" both separate,
// a drive letter maps to a host folder, a path without a drive is taken on
// the current drive, and a relative one from the current folder, which this
// backend keeps in Windows form ("Z:\tmp\work").  A path is first made full
// and normalised the way Windows does ("." dropped, ".." going up but never
// above the root) and only then mapped, so ".." can never climb out of a
// drive's folder.  Under a double-byte code page paths are split by
// characters, as Windows splits them: a second byte of 0x5C is part of its
// character, not a separator.
//
// Images and output files run to 4 GiB and DOS dates to 2107, so the file
// offsets and times handed to the system take 64 bits, also in a 32-bit
// build, where the C library's own default is 32 (files past 2 GiB would not
// even open, and times past 2038 would wrap).
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/text.h"

static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "64-bit file offsets and times");

namespace {

struct Drive {
  std::string folder;  // empty: not mapped
  UINT type;
};

Drive Drives[26];
std::string CurrentFolder = "Z:\\";
std::string ModulePathText;
std::string CommandLineText;
std::string WindowsFolderText = "C:\\WINDOWS";
uint32_t VersionValue = 0x1DB10106;  // NT family, 6.1
UINT CodePageValue = 1252;
bool Utf8Texts = false;

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool HostIsDbcsLeadByte(uint8_t b);

// The length in bytes of the character at text[i] (text[i] is not the NUL).
size_t CharAt(const char *text, size_t i) {
  return HostIsDbcsLeadByte((uint8_t)text[i]) && text[i + 1] ? 2 : 1;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

bool HasDrive(const char *p) {
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

// Makes "X:\a\b" from any Windows path; false for a network path.
bool FullPath(const char *path, std::string *full) {
  if (IsSep(path[0]) && IsSep(path[1])) return false;
  std::string base;
  const char *rest = path;
  char drive;
  if (HasDrive(path)) {
    drive = Upper(path[0]);
    rest = path + 2;
    if (!IsSep(rest[0]) && drive == CurrentFolder[0]) base = CurrentFolder.substr(2);
  } else {
    drive = CurrentFolder[0];
    if (!IsSep(rest[0])) base = CurrentFolder.substr(2);
  }
  std::vector<std::string> parts;
  std::string joined = base + "\\" + rest;
  std::string component;
  for (size_t i = 0; i <= joined.size();) {
    if (i == joined.size() || IsSep(joined[i])) {
      if (component == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!component.empty() && component != ".") {
        parts.push_back(component);
      }
      component.clear();
      i++;
    } else {
      size_t n = CharAt(joined.c_str(), i);
      component.append(joined, i, n);
      i += n;
    }
  }
  *full = std::string(1, drive) + ":";
  for (const std::string &p : parts) *full += "\\" + p;
  if (parts.empty()) *full += "\\";
  return true;
}

bool EndsWithSep(const char *path) {
  bool sep = false;
  for (size_t i = 0; path[i]; i += CharAt(path, i)) sep = IsSep(path[i]);
  return sep;
}

uint32_t CopyOut(const std::string &text, char *buffer, uint32_t size) {
  if (text.size() + 1 > size) return (uint32_t)text.size() + 1;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (uint32_t)text.size();
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysSince1601(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = y / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t daysSince0000 = era * 146097 + doe;
  return daysSince0000 - 584694;  // 1601-03-01 based shift to 1601-01-01
}

bool IsLeap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

const uint64_t TicksPerSecond = 10000000ull;
const int64_t SecondsFrom1601To1970 = 11644473600ll;

uint64_t Ticks(const FILETIME *t) {
  return ((uint64_t)t->dwHighDateTime << 32) | t->dwLowDateTime;
}

void SetTicks(FILETIME *t, uint64_t ticks) {
  t->dwLowDateTime = (DWORD)ticks;
  t->dwHighDateTime = (DWORD)(ticks >> 32);
}

// ---- The table entries ----

// Open files.  The engine reads and writes in 2 KiB pieces, as the stub
// does on Windows, where the cache manager makes that cheap; on the host each
// piece would be a system call, so the host keeps a cache of its own per
// file: reads are served from a read-ahead buffer, and writes collect in a
// write-behind buffer.  A write never reports success for bytes that could
// not be stored: the disk blocks for buffered bytes are reserved before the
// write returns (a full disk fails that write, as on Windows), and where the
// file system cannot reserve them, writes go straight through.  What the
// reservation cannot promise (a file size limit, an I/O error) shows only
// when the cache goes out; such a failure stays with the file, and closing
// it reports it, so the engine never takes a cut file for a whole one.
//
// Sizes, measured on ext4 mounted with `discard`: a reservation costs a
// system call, and giving back blocks a file did not use costs far more (a
// truncation that frees blocks waits for them to be released, 0.1 to 2 ms),
// so a file reserves up to the size announced at its creation in one step
// and, when it ends there, has nothing to give back.  A file whose first
// write is all of it (most files of a large tree) is not cached at all: that
// write goes to the file system at once, which refuses it then if the disk
// is full.  Past the announced size (a header that understated it) the
// reservation runs a cache ahead, and what the file did not use is given
// back before its times are set and when it is closed.  One step never
// reserves more than kReserveStep past the data, so a header that overstates
// the size cannot take the disk.  The caches are 256 KiB: a system call per
// 256 KiB costs next to nothing against the copy, and what the engine has
// just put into a cache that size is still in the processor's L2 cache when
// the kernel copies it out; with 1 MiB caches a 500 MB file took about 1.5
// times the processor time, most of it in that copy.
const uint32_t kCacheSize = 256u << 10;
const uint64_t kReserveStep = 64u << 20;
// The unit in which file systems hand out blocks, commonly.
const uint64_t kBlock = 4096;

uint64_t BlockEnd(uint64_t offset) { return (offset + kBlock - 1) & ~(kBlock - 1); }

struct HostFile {
  int fd;
  bool writing;
  uint8_t *cache;
  uint32_t cached;    // bytes in the cache
  uint32_t taken;     // reading: bytes of the cache already handed out
  uint64_t start;     // reading: file offset of the cache's first byte
  uint64_t reserved;  // writing: file offset up to which blocks are reserved
  uint64_t flushed;   // writing: file offset of the cache's first byte
  uint64_t expected;  // writing: the size announced at creation
  uint64_t claimed;   // writing: how far a refused reservation may have taken blocks
  bool tight;         // writing: a reservation ahead was refused, none is tried again
  bool direct;        // writing: no reservation possible, no cache
  bool failed;        // writing: bytes the caller was told were written are lost
};

HostFile *FileOf(PlatFile file) { return (HostFile *)file; }

// Caches are kept for the next file: a fresh megabyte for every entry would
// cost a page fault on every page it fills.  Few files are open at a time.
std::vector<uint8_t *> FreeCaches;
std::vector<HostFile *> OpenFiles;

PlatFile NewFile(int fd, bool writing, uint64_t expected) {
  uint8_t *cache;
  if (FreeCaches.empty()) {
    cache = new uint8_t[kCacheSize];
  } else {
    cache = FreeCaches.back();
    FreeCaches.pop_back();
  }
  HostFile *f = new HostFile{fd, writing, cache, 0, 0, 0, 0, 0, expected, 0, false, false, false};
  OpenFiles.push_back(f);
  return (PlatFile)f;
}

// Windows opens a file to write it without sharing, which fails while any
// handle on the file is open (the image being read, a log being written):
// the same name through another path, or a link, is the same file.
bool OpenInThisProcess(const std::string &host) {
  struct stat named, held;
  if (stat(host.c_str(), &named) != 0) return false;
  for (HostFile *f : OpenFiles)
    if (fstat(f->fd, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return true;
  return false;
}

bool WriteAll(int fd, const uint8_t *p, uint32_t n, uint32_t *done) {
  *done = 0;
  while (*done < n) {
    ssize_t k = write(fd, p + *done, n - *done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    *done += (uint32_t)k;
  }
  return true;
}

bool FlushCache(HostFile *f) {
  if (!f->writing || f->cached == 0) return true;
  uint32_t done;
  bool ok = WriteAll(f->fd, f->cache, f->cached, &done);
  f->flushed += done;
  f->cached = 0;
  if (!ok) f->failed = true;
  return ok;
}

// Writes the cache out and gives back the reserved blocks past the file's
// end.  Truncating sets the modification time, so this comes before a stamp.
bool Settle(HostFile *f) {
  if (!f->writing) return true;
  FlushCache(f);
  struct stat st;
  uint64_t held = f->reserved > f->claimed ? f->reserved : f->claimed;
  // Writes run on from the start, so the file ends where they did: most
  // files are known to hold nothing extra without asking.
  if (BlockEnd(f->flushed) < held && fstat(f->fd, &st) == 0 &&
      BlockEnd((uint64_t)st.st_size) < held) {
    if (ftruncate(f->fd, st.st_size) != 0) f->failed = true;
    f->reserved = f->claimed = (uint64_t)st.st_size;
  }
  return !f->failed;
}

// Reserves the disk blocks for the file up to `end` and, in the same step,
// up to the announced size or a cache ahead (see above).
bool Reserve(HostFile *f, uint64_t end) {
  if (end <= f->reserved) return true;
  uint64_t ahead = end <= f->expected ? f->expected : end + (f->reserved ? kCacheSize : 0);
  if (ahead > end + kReserveStep) ahead = end + kReserveStep;
  uint64_t to = BlockEnd(f->tight ? end : ahead);
  // A disk with room for the data but not for the run-ahead is not full yet;
  // from then on the file reserves only what its data needs (a file system
  // near full may take long to refuse).
  if (fallocate(f->fd, FALLOC_FL_KEEP_SIZE, (off_t)f->reserved, (off_t)(to - f->reserved)) != 0) {
    // A refused reservation may still have taken blocks (ext4 keeps what it
    // allocated before the disk ran out): they are given back with the rest.
    if (to > f->claimed) f->claimed = to;
    f->tight = true;
    to = BlockEnd(end);
    if (errno != ENOSPC ||
        fallocate(f->fd, FALLOC_FL_KEEP_SIZE, (off_t)f->reserved, (off_t)(to - f->reserved)) != 0)
      return false;
  }
  f->reserved = to;
  return true;
}

// Writes straight to the file, after what the cache holds; the count
// written, or -1 when none.
int32_t WriteThrough(HostFile *f, const uint8_t *in, uint32_t count) {
  if (!FlushCache(f)) return -1;
  uint32_t done;
  WriteAll(f->fd, in, count, &done);
  f->flushed += done;
  return done ? (int32_t)done : -1;
}

PlatFile HostOpenRead(const char *path, int share) {
  (void)share;  // the host has no sharing modes to enforce
  std::string host;
  if (!HostResolvePath(path, &host)) return NO_FILE;
  int fd = HostOpenRegularFile(host.c_str());
  return fd < 0 ? NO_FILE : NewFile(fd, false, 0);
}

PlatFile HostCreateWrite(const char *path, uint32_t size, bool onlyNew) {
  std::string host;
  if (EndsWithSep(path) || !HostResolvePath(path, &host)) return NO_FILE;
  if (!onlyNew && OpenInThisProcess(host)) return NO_FILE;
  // O_EXCL fails on a link too, even one that leads nowhere.
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | (onlyNew ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
  return fd < 0 ? NO_FILE : NewFile(fd, true, size);
}

int32_t HostRead(PlatFile file, void *buffer, uint32_t count) {
  HostFile *f = FileOf(file);
  if (f->writing) return -1;
  uint8_t *out = (uint8_t *)buffer;
  uint32_t done = 0;
  while (done < count) {
    if (f->taken == f->cached) {
      ssize_t n = read(f->fd, f->cache, kCacheSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return done ? (int32_t)done : -1;
      if (n == 0) break;
      f->start += f->cached;
      f->cached = (uint32_t)n;
      f->taken = 0;
    }
    uint32_t k = f->cached - f->taken;
    if (k > count - done) k = count - done;
    memcpy(out + done, f->cache + f->taken, k);
    f->taken += k;
    done += k;
  }
  return (int32_t)done;
}

int32_t HostWrite(PlatFile file, const void *buffer, uint32_t count) {
  HostFile *f = FileOf(file);
  if (!f->writing) return -1;
  const uint8_t *in = (const uint8_t *)buffer;
  uint64_t end = f->flushed + f->cached + count;
  if (f->direct) return WriteThrough(f, in, count);
  if (end == count && end >= f->expected && f->expected) {
    // The whole file in one write: the file system holds its blocks from
    // now on, as a reservation would.
    int32_t done = WriteThrough(f, in, count);
    if (done > 0) f->reserved = BlockEnd((uint64_t)done);
    return done;
  }
  if (!Reserve(f, end)) {
    // A full disk fails here and now; a file system that cannot reserve
    // takes this and every later write straight.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) f->direct = true;
    return WriteThrough(f, in, count);
  }
  uint32_t done = 0;
  while (done < count) {
    if (f->cached == kCacheSize && !FlushCache(f)) return done ? (int32_t)done : -1;
    uint32_t k = kCacheSize - f->cached;
    if (k > count - done) k = count - done;
    memcpy(f->cache + f->cached, in + done, k);
    f->cached += k;
    done += k;
  }
  return (int32_t)done;
}

// Offsets from the start are unsigned (images up to 4 GiB); relative moves
// are signed.
uint32_t HostSeek(PlatFile file, int32_t offset, int origin) {
  HostFile *f = FileOf(file);
  off_t at;
  if (f->writing) {
    if (!FlushCache(f)) return SEEK_FAILED;
    off_t to = origin == FROM_START ? (off_t)(uint32_t)offset : (off_t)offset;
    at = lseek(f->fd, to,
               origin == FROM_START ? SEEK_SET : origin == FROM_END ? SEEK_END : SEEK_CUR);
    if (at >= 0) f->flushed = (uint64_t)at;
  } else {
    // A move within the cache only moves the caller's position in it.
    int64_t now = (int64_t)(f->start + f->taken);
    int64_t to = origin == FROM_START ? (int64_t)(uint32_t)offset : now + offset;
    struct stat st;
    if (origin == FROM_END) to = fstat(f->fd, &st) == 0 ? (int64_t)st.st_size + offset : -1;
    if (to < 0) return SEEK_FAILED;
    if ((uint64_t)to >= f->start && (uint64_t)to <= f->start + f->cached) {
      f->taken = (uint32_t)((uint64_t)to - f->start);
      at = (off_t)to;
    } else {
      at = lseek(f->fd, (off_t)to, SEEK_SET);
      f->start = at >= 0 ? (uint64_t)at : 0;
      f->cached = f->taken = 0;
    }
  }
  if (at < 0 || (uint64_t)at > 0xFFFFFFFEu) return SEEK_FAILED;
  return (uint32_t)at;
}

bool HostClose(PlatFile file) {
  HostFile *f = FileOf(file);
  bool ok = Settle(f);
  if (close(f->fd) != 0 && f->writing) ok = false;
  for (size_t i = 0; i < OpenFiles.size(); i++)
    if (OpenFiles[i] == f) OpenFiles.erase(OpenFiles.begin() + (long)i);
  if (FreeCaches.size() < 4) FreeCaches.push_back(f->cache);
  else delete[] f->cache;
  delete f;
  return ok;
}

// Named streams are kept as the file's extended attributes "user.<name>";
// a file system without them keeps none, as FAT keeps no streams.
std::string StreamAttribute(const char *name) { return std::string("user.") + name; }

uint32_t HostReadNamedStream(const char *path, const char *name, void *buffer, uint32_t size) {
  std::string host;
  if (!HostResolvePath(path, &host)) return 0;
  std::string attribute = StreamAttribute(name);
  ssize_t n = getxattr(host.c_str(), attribute.c_str(), nullptr, 0);
  if (n <= 0) return 0;
  std::vector<uint8_t> value((size_t)n);
  n = getxattr(host.c_str(), attribute.c_str(), value.data(), value.size());
  if (n <= 0) return 0;
  uint32_t k = (uint64_t)n < size ? (uint32_t)n : size;
  memcpy(buffer, value.data(), k);
  return k;
}

bool HostWriteNamedStream(const char *path, const char *name, const void *data, uint32_t size) {
  std::string host;
  if (!HostResolvePath(path, &host)) return false;
  return setxattr(host.c_str(), StreamAttribute(name).c_str(), data, size, 0) == 0;
}

bool HostFindFile(const char *path, bool *isFolder, char *longName, uint32_t size) {
  // As on Windows, a name ending in a separator is not found.
  std::string host;
  if (EndsWithSep(path) || !HostResolvePath(path, &host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  if (isFolder && S_ISDIR(st.st_mode)) *isFolder = true;
  if (longName && size) {
    size_t slash = host.find_last_of('/');
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    if (name.size() + 1 <= size) memcpy(longName, name.c_str(), name.size() + 1);
    else longName[0] = 0;
  }
  return true;
}

bool HostCreateFolder(const char *path) {
  std::string host;
  if (!HostResolvePath(path, &host)) return false;
  return mkdir(host.c_str(), 0777) == 0;
}

bool HostSetCurrentFolder(const char *path) {
  std::string full, host;
  if (!FullPath(path, &full) || !HostResolvePath(full.c_str(), &host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  CurrentFolder = full;
  return true;
}

uint32_t HostGetCurrentFolder(char *buffer, uint32_t size) {
  return CopyOut(CurrentFolder, buffer, size);
}

UINT HostDriveType(const char *root) {
  if (!HasDrive(root)) return DRIVE_NO_ROOT_DIR;
  const Drive &d = Drives[Upper(root[0]) - 'A'];
  return d.folder.empty() ? DRIVE_NO_ROOT_DIR : d.type;
}

bool HostVolumeLabel(const char *root, char *buffer, uint32_t size) {
  if (!HasDrive(root) || size == 0) return false;
  const Drive &d = Drives[Upper(root[0]) - 'A'];
  if (d.folder.empty()) return false;
  buffer[0] = 0;
  int fd = HostOpenRegularFile((d.folder + "/.windows-label").c_str());
  FILE *f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!f) {
    if (fd >= 0) close(fd);
    return true;  // a drive without a label
  }
  char line[64] = {0};
  if (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    CopyOut(line, buffer, size);
  }
  fclose(f);
  return true;
}

// Fails for a date or time that does not exist, as Windows does.
bool HostDosToFileTime(uint16_t date, uint16_t time, FILETIME *result) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  uint32_t second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
  if (month < 1 || month > 12 || day < 1) return false;
  uint32_t limit = days[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > limit || hour > 23 || minute > 59 || second > 59) return false;
  int64_t seconds = DaysSince1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  SetTicks(result, (uint64_t)seconds * TicksPerSecond);
  return true;
}

// Windows applies the bias in force now, not the one of the date converted.
bool HostLocalToUtc(const FILETIME *local, FILETIME *utc) {
  time_t now = ::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  SetTicks(utc, Ticks(local) - (uint64_t)((int64_t)tm.tm_gmtoff * (int64_t)TicksPerSecond));
  return true;
}

bool HostSetFileTimes(PlatFile file, const FILETIME *t) {
  HostFile *f = FileOf(file);
  if (!Settle(f)) return false;
  int64_t ticks = (int64_t)Ticks(t);
  struct timespec ts[2];
  ts[0].tv_sec = (time_t)(ticks / (int64_t)TicksPerSecond - SecondsFrom1601To1970);
  ts[0].tv_nsec = (long)(ticks % (int64_t)TicksPerSecond) * 100;
  ts[1] = ts[0];
  return futimens(f->fd, ts) == 0;
}

uint32_t HostGetEnv(const char *name, char *buffer, uint32_t size) {
  const char *value = getenv(name);
  if (!value) return 0;
  return CopyOut(value, buffer, size);
}

uint32_t HostWindowsFolder(char *buffer, uint32_t size) {
  return CopyOut(WindowsFolderText, buffer, size);
}

uint32_t HostModulePath(char *buffer, uint32_t size) {
  if (ModulePathText.empty()) return 0;
  return CopyOut(ModulePathText, buffer, size);
}

const char *HostCommandLine() { return CommandLineText.c_str(); }
uint32_t HostVersion() { return VersionValue; }
UINT HostCodePage() { return CodePageValue; }
void HostSetErrorMode(UINT) {}
void *HostAlloc(uint32_t size) { return calloc(1, size ? size : 1); }
void HostFree(void *block) { free(block); }
// The shell's folder picker, bound by name as on Windows: a scripted user
// picks a folder or cancels, the identifier list is a copy of the path, and
// the allocator counts what is still held, so tests see every list freed
// and the allocator released.
bool ShellBound = true;
std::deque<std::string> PickerAnswers;  // "\x01" cancels, "" has no path
HostPicker LastPicker;
int ListsHeld, AllocatorRefs;
HMODULE const Shell32Module = (HMODULE)0x5E11;

uint32_t WINAPI AllocatorRelease(ShellAllocator *) { return (uint32_t)--AllocatorRefs; }
void WINAPI AllocatorFree(ShellAllocator *, void *block) {
  ListsHeld--;
  delete (std::string *)block;
}
const ShellAllocatorMethods AllocatorMethods = {nullptr, nullptr, AllocatorRelease, nullptr,
                                                nullptr, AllocatorFree, nullptr, nullptr, nullptr};
ShellAllocator TaskAllocator = {&AllocatorMethods};

int32_t WINAPI HostShellGetMalloc(ShellAllocator **allocator) {
  AllocatorRefs++;
  *allocator = &TaskAllocator;
  return 0;
}

void *WINAPI HostShellBrowseForFolder(ShellBrowseInfo *info) {
  LastPicker = HostPicker{info->owner, info->root != nullptr, info->callback != nullptr,
                          info->title ? info->title : "", info->flags, true};
  std::string answer = "\x01";
  if (!PickerAnswers.empty()) {
    answer = PickerAnswers.front();
    PickerAnswers.pop_front();
  }
  if (answer == "\x01") return nullptr;
  size_t slash = answer.find_last_of('\\', answer.size() > 3 ? answer.size() - 2 : 0);
  std::string name = slash == std::string::npos ? answer : answer.substr(slash + 1);
  snprintf(info->displayName, 260, "%s", name.c_str());
  ListsHeld++;
  return new std::string(answer);
}

BOOL WINAPI HostShellGetPathFromIDList(const void *list, char *path) {
  const std::string &p = *(const std::string *)list;
  if (p.empty() || p.size() >= 260) return FALSE;
  memcpy(path, p.c_str(), p.size() + 1);
  return TRUE;
}

HMODULE HostLoadSystemLibrary(const char *name) {
  return ShellBound && strcasecmp(name, "Shell32.dll") == 0 ? Shell32Module : nullptr;
}

void *HostGetProc(HMODULE module, const char *name) {
  if (module != Shell32Module) return nullptr;
  if (strcmp(name, "SHGetMalloc") == 0) return (void *)HostShellGetMalloc;
  if (strcmp(name, "SHBrowseForFolder") == 0) return (void *)HostShellBrowseForFolder;
  if (strcmp(name, "SHGetPathFromIDList") == 0) return (void *)HostShellGetPathFromIDList;
  return nullptr;
}

void HostFreeLibrary(HMODULE) {}

// The OEM and ANSI sets agree on the 7-bit range, which is all the built-in
// texts use; the host keeps bytes as they are.
void HostOemToAnsi(char *, uint32_t) {}

// Fonts are handles without drawing behind them; the host paints nothing.
uint32_t FontsMade;
HFONT HostCreateFont(const FontDescription *) { return (HFONT)(uintptr_t)(0x1000 + ++FontsMade); }
void HostDeleteFont(HFONT) {}

// Programs are never started on the host: each request is recorded (and
// echoed) as a line, and the registry holds only what the caller put there.
std::vector<std::string> Started;
std::map<std::string, std::string> ClassesRoot;
bool ShiftDown;
FILE *StartEcho;

void RecordStart(const std::string &line) {
  Started.push_back(line);
  if (StartEcho) {
    fprintf(StartEcho, "%s\n", line.c_str());
    fflush(StartEcho);
  }
}

std::string OrDash(const char *text) { return text && text[0] ? text : "-"; }

UINT HostWinExec(const char *commandLine) {
  RecordStart(std::string("EXEC ") + commandLine);
  return 33;
}

// As the shell does: a missing file is error 2; a program is its own
// program; a document has one when its extension is registered.
uintptr_t HostFindExecutable(const char *file, const char *folder, char *result) {
  RecordStart("FINDEXEC " + OrDash(file) + " " + OrDash(folder));
  result[0] = 0;
  std::string path = folder;
  if (!path.empty() && path.back() != '\\') path += "\\";
  path += file;
  bool isFolder = false;
  if (!HostFindFile(path.c_str(), &isFolder, nullptr, 0) || isFolder) return 2;
  const char *dot = strrchr(file, '.');
  std::string ext = dot ? dot : "";
  for (char &c : ext) c = Upper(c);
  if (ext == ".EXE" || ext == ".COM" || ext == ".BAT" || ext == ".CMD") {
    snprintf(result, 260, "%s", path.c_str());
    return 42;
  }
  return dot && ClassesRoot.count(dot) ? 42 : 31;
}

// A started program is a process that ends with the scripted exit code; a
// wait for it is recorded as "WAIT <code>".
int ProcessExitCode;
int ProcessesHeld;
void *const HostProcess = (void *)0x9D0C;

uintptr_t HostShellExecute(HWND, const char *verb, const char *file, const char *params,
                           void **process) {
  RecordStart("SHELL " + OrDash(verb) + " " + file + " " + OrDash(params));
  if (process) {
    ProcessesHeld++;
    *process = HostProcess;
  }
  return 42;
}

uint32_t HostFinishProcess(void *process, bool wait) {
  if (process != HostProcess) abort();  // a handle the backend never gave
  ProcessesHeld--;
  if (!wait) return 0;
  RecordStart("WAIT " + std::to_string(ProcessExitCode));
  return (uint32_t)ProcessExitCode;
}

bool HostReadClassesRootValue(const char *key, char *buffer, uint32_t size) {
  auto it = ClassesRoot.find(key);
  if (it == ClassesRoot.end() || it->second.size() + 1 > size) return false;
  memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return true;
}

bool HostShiftKeyDown() { return ShiftDown; }

// Lines for the log are written at once, uncached: a run that is killed
// keeps what it had logged.  The console is a stream a test chooses.
FILE *ConsoleStream;
PlatFile HostOpenAppend(const char *path) {
  std::string host;
  int fd = -1;
  if (!path) {
    if (ConsoleStream) {
      fflush(ConsoleStream);
      fd = dup(fileno(ConsoleStream));
    }
  } else if (!EndsWithSep(path) && HostResolvePath(path, &host)) {
    fd = open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  }
  if (fd < 0) return NO_FILE;
  PlatFile file = NewFile(fd, true, 0);
  FileOf(file)->direct = true;
  return file;
}

uint32_t TickValue = 0x5A17;
uint32_t HostTickCount() { return TickValue; }
void HostRandomKey(uint32_t key[2]) {
  if (getrandom(key, 2 * sizeof key[0], 0) == (ssize_t)(2 * sizeof key[0])) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  key[0] = (uint32_t)now.tv_nsec ^ (uint32_t)getpid() << 16;
  key[1] = (uint32_t)now.tv_sec ^ (uint32_t)(uintptr_t)&now;
}
// The host's time does not pass: what a wait would let happen is already
// done.
void HostSleep(uint32_t) {}

// A listing holds the folder's host path and the name found last, which a
// listing within it or a removal joins as it is.
struct HostSearch {
  DIR *dir;
  std::string folder, name;
};

// What a host path names, as the clean-up's entries see it.
enum HostKind { HOST_NONE, HOST_LINK, HOST_FOLDER, HOST_OTHER };
HostKind KindOf(const std::string &host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return HOST_NONE;
  return S_ISLNK(st.st_mode) ? HOST_LINK : S_ISDIR(st.st_mode) ? HOST_FOLDER : HOST_OTHER;
}

bool HostEntryPath(void *within, const char *path, std::string *host) {
  if (!within) return HostResolvePath(path, host);
  HostSearch *s = (HostSearch *)within;
  *host = s->folder + "/" + s->name;
  return true;
}

bool HostListFolder(void **search, void *within, const char *path, FoundEntry *found) {
  HostSearch *s = (HostSearch *)*search;
  if (!s) {
    std::string host;
    if (!HostEntryPath(within, path, &host) || KindOf(host) != HOST_FOLDER) return false;
    DIR *dir = opendir(host.c_str());
    if (!dir) return false;
    s = new HostSearch{dir, host, ""};
    *search = s;
  }
  while (struct dirent *e = readdir(s->dir)) {
    HostKind kind = KindOf(s->folder + "/" + e->d_name);
    if (kind == HOST_NONE) continue;
    s->name = e->d_name;
    snprintf(found->name, sizeof found->name, "%s", e->d_name);
    found->isFolder = kind == HOST_FOLDER;
    found->isLink = kind == HOST_LINK;
    return true;
  }
  closedir(s->dir);
  delete s;
  *search = nullptr;
  return false;
}

bool HostRemoveEntry(void *within, const char *path) {
  std::string host;
  if (!HostEntryPath(within, path, &host)) return false;
  HostKind kind = KindOf(host);
  return kind != HOST_NONE &&
         (kind == HOST_FOLDER ? rmdir(host.c_str()) : unlink(host.c_str())) == 0;
}

bool HostIsDbcsLeadByte(uint8_t b) {
  if (Utf8Texts) return false;
  switch (CodePageValue) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

}  // namespace

// The user-side entries live in user_host.cpp.
int HostMessageBox(HWND, const char *, const char *, UINT);
bool HostPeekMessage(MSG *);
void HostTranslateMessage(const MSG *);
void HostDispatchMessage(const MSG *);
HWND HostGetParent(HWND);
HCURSOR HostLoadCursor(int);
void HostSetCursor(HCURSOR);
HWND HostGetDlgItem(HWND, int);
void HostSetDlgItemText(HWND, int, const char *);
LRESULT HostSendMessage(HWND, UINT, WPARAM, LPARAM);
void HostInvalidateRect(HWND, bool);
void HostUpdateWindow(HWND);
HINSTANCE HostInstance();
INT_PTR HostRunDialog(HINSTANCE, const void *, HWND, DLGPROC, LPARAM);
void HostEndDialog(HWND, INT_PTR);
void HostPostMessageEntry(HWND, UINT, WPARAM, LPARAM);
void HostSetWindowText(HWND, const char *);
uint32_t HostGetDlgItemText(HWND, int, char *, uint32_t);
UINT HostIsDlgButtonChecked(HWND, int);
void HostCheckDlgButton(HWND, int, UINT);
void HostEnableWindow(HWND, bool);
void HostShowWindow(HWND, int);
void HostDestroyWindowEntry(HWND);
UINT_PTR HostSetTimer(HWND, UINT_PTR, UINT);
void HostKillTimer(HWND, UINT_PTR);
void HostGetWindowRect(HWND, RECT *);
int HostGetSystemMetrics(int);
void HostMoveWindow(HWND, int, int);
void HostSetForegroundWindow(HWND);
void HostSetActiveWindow(HWND);
HWND HostGetLastActivePopup(HWND);
bool HostRegisterClass(const char *, WNDPROC, HINSTANCE, UINT, int);
WORD HostGetWindowWord(HWND, int);
void HostSetWindowWord(HWND, int, WORD);
LRESULT HostDefWindowProc(HWND, UINT, WPARAM, LPARAM);
HDC HostBeginPaint(HWND, PAINTSTRUCT *);
void HostEndPaint(HWND, const PAINTSTRUCT *);
void HostGetClientRect(HWND, RECT *);
int HostDisplayPixelsPerInchY();
HGDIOBJ HostSelectObject(HDC, HGDIOBJ);
COLORREF HostGetSysColor(int);
void HostSetTextColor(HDC, COLORREF);
void HostSetBkColor(HDC, COLORREF);
void HostSetTextAlign(HDC, UINT);
bool HostGetTextExtent(HDC, const char *, int, SIZE *);
// The C library's tables of the Windows pages (named "CP" and the number)
// stand in for the system's.  All of `in` or nothing.
bool Convert(const char *to, const char *from, const std::string &in, std::string *out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  out->assign(in.size() * 4 + 8, 0);
  char *src = (char *)in.data(), *dst = &(*out)[0];
  size_t left = in.size(), room = out->size();
  bool ok = iconv(cd, &src, &left, &dst, &room) != (size_t)-1 &&
            iconv(cd, nullptr, nullptr, &dst, &room) != (size_t)-1;
  iconv_close(cd);
  out->resize(out->size() - room);
  return ok;
}

uint32_t HostUnicodeToAnsi(const char *text, uint32_t length, char *buffer, uint32_t size,
                           bool exact) {
  static uint16_t units[1024];
  if (Utf8ToUtf16(text, length, units, 1024) == 0 || size < 2) return 0;
  char page[16];
  snprintf(page, sizeof page, "CP%u", CodePageValue);
  std::string in(text, length), out, back;
  if (exact) {
    // The library writes some characters a page lacks as look-alikes (932:
    // the yen sign as "\\"): exact only where the bytes read back the same.
    if (!Convert(page, "UTF-8", in, &out) || !Convert("UTF-8", page, out, &back) || back != in)
      return 0;
  } else {
    for (uint32_t at = 0, c, step; at < length; at += step) {
      step = Utf8Decode((const uint8_t *)text + at, length - at, &c);
      std::string one;
      out += Convert(page, "UTF-8", in.substr(at, step), &one) ? one : "?";
    }
  }
  if (out.size() >= size) return 0;
  memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = 0;
  return (uint32_t)out.size();
}

uint32_t HostAnsiToUnicode(const char *text, uint32_t length, char *buffer, uint32_t size,
                           bool exact) {
  char page[16];
  snprintf(page, sizeof page, "CP%u", CodePageValue);
  std::string out;
  if (!Convert("UTF-8", page, std::string(text, length), &out)) {
    if (exact) return 0;
    out.clear();
    for (uint32_t at = 0; at < length; at++) {  // a byte at a time, "?" for what is none
      std::string one;
      out += Convert("UTF-8", page, std::string(1, text[at]), &one) ? one : "?";
    }
  }
  if (out.empty() || out.size() >= size) return 0;
  memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = 0;
  return (uint32_t)out.size();
}

bool HostTextIsUtf8() { return Utf8Texts; }

void HostExtTextOut(HDC, int, int, UINT, const RECT *, const char *, int);

PlatformTable Plat = {
    HostOpenRead,      HostCreateWrite,      HostRead,           HostWrite,
    HostSeek,          HostClose,
    HostReadNamedStream, HostWriteNamedStream,
    HostFindFile,      HostCreateFolder,
    HostSetCurrentFolder, HostGetCurrentFolder, HostDriveType,   HostVolumeLabel,
    HostDosToFileTime, HostLocalToUtc,       HostSetFileTimes,   HostGetEnv,
    HostWindowsFolder, HostModulePath,       HostCommandLine,    HostVersion,
    HostCodePage,      HostSetErrorMode,     HostAlloc,          HostFree,
    HostLoadSystemLibrary, HostGetProc,      HostFreeLibrary,    HostOemToAnsi,
    HostCreateFont,    HostDeleteFont,
    HostIsDbcsLeadByte, HostUnicodeToAnsi, HostAnsiToUnicode, HostTextIsUtf8, HostMessageBox,      HostPeekMessage,    HostTranslateMessage,
    HostDispatchMessage, HostGetParent,      HostLoadCursor,     HostSetCursor,
    HostGetDlgItem,    HostSetDlgItemText,   HostSendMessage,    HostInvalidateRect,
    HostUpdateWindow,
    HostInstance,      HostRunDialog,        HostEndDialog,      HostPostMessageEntry,
    HostSetWindowText, HostGetDlgItemText,   HostIsDlgButtonChecked, HostCheckDlgButton,
    HostEnableWindow,  HostShowWindow,       HostDestroyWindowEntry, HostSetTimer,
    HostKillTimer,     HostGetWindowRect,    HostGetSystemMetrics, HostMoveWindow,
    HostSetForegroundWindow, HostSetActiveWindow, HostGetLastActivePopup,
    HostRegisterClass, HostGetWindowWord,    HostSetWindowWord,  HostDefWindowProc,
    HostBeginPaint,    HostEndPaint,         HostGetClientRect,  HostDisplayPixelsPerInchY,
    HostSelectObject,  HostGetSysColor,      HostSetTextColor,   HostSetBkColor,
    HostSetTextAlign,  HostGetTextExtent,    HostExtTextOut,
    HostWinExec,       HostFindExecutable,   HostShellExecute,   HostReadClassesRootValue,
    HostShiftKeyDown,
    HostFinishProcess, HostOpenAppend,       HostTickCount,      HostRandomKey,
    HostSleep,
    HostListFolder,
    HostRemoveEntry,
};

// ---- Controls ----

static const PlatformTable OriginalTable = Plat;
const PlatformTable &HostTable() { return OriginalTable; }

void HostResetMachine() {
  for (Drive &d : Drives) d = Drive{std::string(), DRIVE_FIXED};
  Drives['Z' - 'A'] = Drive{"/", DRIVE_FIXED};
  WindowsFolderText = "C:\\WINDOWS";
  VersionValue = 0x1DB10106;
  CodePageValue = 1252;
  ModulePathText.clear();
  CommandLineText.clear();
  Started.clear();
  ClassesRoot.clear();
  ShiftDown = false;
  ProcessExitCode = 0;
  ConsoleStream = nullptr;
  ShellBound = true;
  PickerAnswers.clear();
  LastPicker = HostPicker{};
  char cwd[4096];
  std::string windows;
  if (getcwd(cwd, sizeof cwd) && HostWindowsPathOf(cwd, &windows)) CurrentFolder = windows;
  else CurrentFolder = "Z:\\";
}

void HostMapDrive(char letter, const char *folder, UINT type) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  Drives[Upper(letter) - 'A'] = Drive{f, type};
}

void HostUnmapDrive(char letter) { Drives[Upper(letter) - 'A'].folder.clear(); }

bool HostResolvePath(const char *windowsPath, std::string *hostPath) {
  std::string full;
  if (!FullPath(windowsPath, &full)) return false;
  // The ANSI calls take no path of MAX_PATH characters or more; the wide
  // ones, through "\\?\", 32,767.
  if (full.size() >= (Utf8Texts ? 32767u : 260u)) return false;
  const Drive &d = Drives[full[0] - 'A'];
  if (d.folder.empty()) return false;
  std::string rest = full.substr(2);
  for (size_t i = 0; i < rest.size(); i += CharAt(rest.c_str(), i))
    if (rest[i] == '\\') rest[i] = '/';
  *hostPath = d.folder == "/" ? rest : d.folder + (rest == "/" ? "" : rest);
  if (hostPath->empty()) *hostPath = "/";
  return true;
}

bool HostWindowsPathOf(const char *hostPath, std::string *windowsPath) {
  char real[4096];
  std::string path = realpath(hostPath, real) ? real : hostPath;
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 26; i++) {
    const std::string &f = Drives[i].folder;
    if (f.empty()) continue;
    bool inside = f == "/" || path == f || (path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
    if (inside && (best < 0 || f.size() > bestLength)) {
      best = i;
      bestLength = f.size();
    }
  }
  if (best < 0) return false;
  std::string rest = Drives[best].folder == "/" ? path : path.substr(bestLength);
  for (char &c : rest)
    if (c == '/') c = '\\';
  if (rest.empty() || rest[0] != '\\') rest = "\\" + rest;
  *windowsPath = std::string(1, (char)('A' + best)) + ":" + rest;
  return true;
}

// The open itself does not wait: a FIFO with no writer would hold it for
// ever.
int HostOpenRegularFile(const char *hostPath) {
  int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void HostSetModulePath(const char *p) { ModulePathText = p; }
void HostSetClassesRootValue(const char *key, const char *value) { ClassesRoot[key] = value; }
void HostSetShiftKey(bool down) { ShiftDown = down; }
void HostSetProcessExitCode(int code) { ProcessExitCode = code; }
int HostProcessesHeld() { return ProcessesHeld; }
void HostSetConsole(FILE *stream) { ConsoleStream = stream; }
void HostSetStartEcho(FILE *stream) { StartEcho = stream; }
void HostBindShell(bool bound) { ShellBound = bound; }
void HostQueuePicked(const char *windowsPath) { PickerAnswers.push_back(windowsPath); }
void HostQueuePickerCancel() { PickerAnswers.push_back("\x01"); }
const HostPicker &HostLastPicker() { return LastPicker; }
int HostShellObjectsHeld() { return ListsHeld + AllocatorRefs; }
const std::vector<std::string> &HostStartedPrograms() { return Started; }
void HostSetCommandLine(const char *line) { CommandLineText = line; }
void HostSetVersion(uint32_t version) { VersionValue = version; }
void HostSetCodePage(UINT codePage) { CodePageValue = codePage; }
void HostSetTextIsUtf8(bool utf8) { Utf8Texts = utf8; }
void HostSetWindowsFolder(const char *p) { WindowsFolderText = p; }

// The machine starts as HostResetMachine leaves it.
[[maybe_unused]] static int MachineReady = (HostResetMachine(), 0);
