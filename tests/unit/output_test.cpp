// Output folders on the host's mapped drives.
#include <gtest/gtest.h>

#include <string.h>

#include "common/paths.h"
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

// Under code page 932, 83 5C is one character: a name that holds it is one
// file or one folder, never split at its second byte; the host splits paths
// by characters as Windows does.
TEST(OutputPath, DoubleByteCharactersStayWhole) {
  std::string dir = MakeTempDir();
  HostResetMachine();
  HostMapDrive('D', dir.c_str());
  HostSetCodePage(932);
  TextCopy(UnzipFolder, PATH_SIZE, "D:\\out");
  const std::string so = "\x83\\";
  struct {
    std::string name;
    bool folder;
  } rows[] = {{so + "file.txt", false}, {"d" + so + "/", true}, {"e/" + so + "/" + so, false}};
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(IsSafeEntryName(row.name.c_str(), (uint32_t)row.name.size()));
    TextCopy(EntryPath, PATH_SIZE, row.name.c_str());
    if (row.folder) {
      CreateFolders();
    } else {
      ComposeOutputPath();
      CreateFolders();
      CreateOutputFile();
      Plat.Close(OutputFile);
      OutputFile = NO_FILE;
    }
  }
  EXPECT_TRUE(Exists(dir + "/out/" + so + "file.txt"));
  EXPECT_FALSE(Exists(dir + "/out/\x83"));
  EXPECT_TRUE(Exists(dir + "/out/d" + so));
  EXPECT_FALSE(Exists(dir + "/out/d\x83"));
  EXPECT_TRUE(Exists(dir + "/out/e/" + so + "/" + so));
  HostResetMachine();
}

}  // namespace
