// Output files and folders: where an entry lands, the folders on its way,
// the overwrite question, file creation, and the small path operations
// other parts share.  The entry's time stamp: extract/times.h.
#ifndef OSTREL_EXTRACT_OUTPUT_H
#define OSTREL_EXTRACT_OUTPUT_H

#include <stdint.h>

#include "common/state.h"
#include "platform/platform.h"

void ComposeOutputPath();
void CreateFolders();
// Whether to unzip the entry; its new file may already be open in OutputFile.
bool ConfirmOverwrite();
void CreateOutputFile();
// Closes OutputFile and gives the file the image's zone identifier, if it
// has one; false when bytes a write reported did not reach the file.
bool CloseOutputFile();
// Reads the running image's zone identifier (the mark of a downloaded file):
// every file a run creates gets a copy.
void LoadZoneMark();
// Folders are probed again from the next entry on.
void ForgetKnownFolders();

bool PathExists(const char *path, bool *isFolder = nullptr);
bool CreateFolder(const char *path);
bool ChangeFolder(char *path);
char *GetCurrentFolder(char *buffer, uint32_t size);
// Appends "\" unless the text already ends in a separator; false when the
// buffer has no room for it.
bool AppendSeparator(char *path, uint32_t size = PATH_SIZE);
void StripTrailingSeparator(char *path);
char *BaseName(char *path);
const char *BaseName(const char *path);
bool IsValidDrive(const char *path);

bool IsSeparator(char c);
// True when the path's last character is "/" or "\".
bool EndsWithSeparator(const char *path);
// Puts in EntryPath, which holds the current entry's stored name, the name
// the run creates: the stored one, or the UTF-8 one that the header marks
// or its Unicode path record gives (extract/names.cpp), in the ANSI code
// page; its length.  Ends the run where the page cannot hold that name
// exactly, naming the entry in EntryDisplayPath.
uint32_t TakeEntryName(uint32_t storedLength);
// True for an entry name that stays inside the unzip folder and that Windows
// would not turn into another name.
bool IsSafeEntryName(const char *name, uint32_t storedLength);
// True for a name found in a folder that may be joined to the folder's path
// and name only that entry: one component, no ":", and nothing that Windows
// strips or takes for a device (".." and ".. " name the folder above).
bool IsJoinableName(const char *name);

#endif
