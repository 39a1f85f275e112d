// Spanned sets: the disk number a volume label gives, and the file a disk
// is read from.  Runs over whole sets are in tests/interop/test_span.py.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "tests/unit/support.h"
#endif

#include "extract/spanned.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "startup/startup.h"

namespace {

const char *Label;  // nullptr: the label cannot be read

bool FakeLabel(const char *root, char *buffer, uint32_t size) {
  EXPECT_STREQ(root, "A:\\");
  if (!Label) return false;
  return TextCopy(buffer, size, Label);
}

TEST(ReadDiskNumber, TakesTheFirstRunOfDigitsAfterTheFirstSpaceOrPeriod) {
  const struct {
    const char *label;
    uint16_t disk;
  } cases[] = {
      {"PKBACK# 001", 1},
      {"PKBACK#.002", 2},
      {"PKBACK# 12", 12},
      {"PKBACK#001", NO_DISK},      // no space or period
      {"PKBACK#1 2", 2},            // digits before the space do not count
      {"PKBACK# DISK 3", 3},        // other characters before the number
      {"PKBACK# 4 5", 4},           // only the first run
      {"pkback# 001", NO_DISK},     // the prefix is case-sensitive
      {"", NO_DISK},
      {"PKBACK# 00000000000000000000007", 7},  // 31 characters, the longest label
      {"PKBACK# ", NO_DISK},        // nothing after the space
      {"PKBACK# DISK", NO_DISK},    // no digit after the space
      {"PKBACK# 65534", 65534},
      {"PKBACK# 65535", NO_DISK},   // the number that means no disk
      {"PKBACK# 4294967297", NO_DISK},  // too large, not wrapped to 1
      {"BACKUP 001", NO_DISK},
      {nullptr, NO_DISK},           // no label can be read
  };
  PlatformTable saved = Plat;
  Plat.VolumeLabel = FakeLabel;
  for (const auto &c : cases) {
    Label = c.label;
    EXPECT_EQ(ReadDiskNumber("A:"), c.disk) << (c.label ? c.label : "(unreadable)");
  }
  Plat = saved;
}

TEST(DiskFileName, ReplacesTheNamesOwnExtension) {
  const struct {
    const char *image;
    bool exe;
    const char *file;
  } cases[] = {
      {"A:\\SETUP.EXE", true, "A:\\SETUP.EXE"},
      {"A:\\SETUP.EXE", false, "A:\\SETUP.ZIP"},
      {"A:\\setup.exe", false, "A:\\setup.ZIP"},
      {"A:\\my.setup.exe", false, "A:\\my.setup.ZIP"},
      {"A:\\SETUP", false, "A:\\SETUP.ZIP"},         // no extension: one is added
      {"A:\\v1.2\\SETUP", true, "A:\\v1.2\\SETUP.EXE"},  // a folder's "." stays
      {"A:\\v1.2/SETUP", false, "A:\\v1.2/SETUP.ZIP"},
  };
  for (const auto &c : cases) {
    TextCopy(ArchivePath, PATH_SIZE, c.image);
    char file[PATH_SIZE + 4];
    ASSERT_TRUE(DiskFileName(file, sizeof file, c.exe)) << c.image;
    EXPECT_STREQ(file, c.file) << c.image;
  }
  // A full-length path without an extension has no room for one.
  std::string longest = "A:\\" + std::string(PATH_SIZE - 4, 'n');
  TextCopy(ArchivePath, PATH_SIZE, longest.c_str());
  char file[PATH_SIZE];
  EXPECT_FALSE(DiskFileName(file, sizeof file, true));
  ArchivePath[0] = 0;
}

#ifndef _WIN32
// On the host a disk is a folder.  A disk's file or its label file that is
// a FIFO or a device must not hold the run: such a file is missing, and such
// a label is none.  An alarm ends the test rather than let it hang.
TEST(HostDisk, AFifoOrADeviceIsNoFileAndNoLabel) {
  std::string disk = MakeTempDir();
  ASSERT_EQ(mkfifo((disk + "/SETUP.ZIP").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((disk + "/.windows-label").c_str(), 0600), 0);
  HostResetMachine();
  HostMapDrive('A', disk.c_str(), DRIVE_REMOVABLE);
  HostMapDrive('D', "/dev", DRIVE_FIXED);
  alarm(10);
  EXPECT_EQ(Plat.OpenRead("A:\\SETUP.ZIP", SHARE_DENY_WRITE), NO_FILE);
  EXPECT_EQ(Plat.OpenRead("D:\\zero", SHARE_DENY_WRITE), NO_FILE);
  char label[32] = "unchanged";
  EXPECT_TRUE(Plat.VolumeLabel("A:\\", label, sizeof label));
  EXPECT_STREQ(label, "");
  EXPECT_EQ(ReadDiskNumber("A:"), NO_DISK);
  alarm(0);
  HostResetMachine();
  RemoveTree(disk);
}
#endif

}  // namespace
