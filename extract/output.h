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
bool IsValidDrive(const char *path);

// Puts in EntryPath, which holds the current entry's stored name, the name
// the run creates: the stored one, or the UTF-8 one that the header marks
// or its Unicode path record gives (extract/names.cpp), in the run's form
// of texts (platform.h); its length.  Ends the run where that form cannot
// hold the name exactly, naming the entry in EntryDisplayPath.
uint32_t TakeEntryName(uint32_t storedLength);

#endif
