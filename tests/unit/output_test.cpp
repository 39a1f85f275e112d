// Output folders on the host's mapped drives.
#include <gtest/gtest.h>

#include <string.h>

#include "extract/output.h"
#include "extract/walker.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "tests/unit/support.h"

namespace {

TEST(OutputPath, RelativeFolderIsMadeInTheCurrentFolder) {
  std::string dir = MakeTempDir();
  HostResetMachine();
  HostMapDrive('D', dir.c_str());
  ASSERT_TRUE(Plat.SetCurrentFolder("D:\\"));
  TextCopy(UnzipFolder, PATH_SIZE, "rel\\deeper");
  TextCopy(EntryPath, PATH_SIZE, "a/b.txt");
  ComposeOutputPath();
  CreateFolders();
  EXPECT_TRUE(Exists(dir + "/rel/deeper/a"));
  EXPECT_FALSE(Exists(dir + "/rel/deeper/a/b.txt"));

  // A folder entry creates itself; an existing one reports nothing.
  TextCopy(EntryPath, PATH_SIZE, "f1/f2/");
  CreateFolders();
  CreateFolders();
  EXPECT_TRUE(Exists(dir + "/rel/deeper/f1/f2"));
  HostResetMachine();
}

}  // namespace
