// The archive walker: one extraction run over the appended archive.
//
// The walk is strictly sequential and driven by the local file headers; the
// central directory is never used to find entries, only to check that it
// lists what the walk met.
#ifndef OSTREL_EXTRACT_WALKER_H
#define OSTREL_EXTRACT_WALKER_H

#include <stdint.h>

#include "startup/startup.h"

// The 26 bytes after a local header signature.  CompressedSize counts down
// as the entry's data is read, so it always holds the bytes not yet read.
struct LocalFileHeader {
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t Time;
  uint16_t Date;
  uint32_t Crc;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};

#define NAME_MAX_STORED 200u

extern LocalFileHeader LocalHeader;
extern bool EntryEncrypted;
extern bool EntryHasDescriptor;
extern char EntryPath[PATH_SIZE];
extern char EntryDisplayPath[PATH_SIZE];
extern uint32_t FilesUnzipped;
extern bool RunInProgress;

int UnzipRun();
void WalkArchive();
void ExtractLocalEntry();
void ExtractEntryData();
void ReadCentralEntry();
void ReadEndRecord();
void ReadEntryName(uint32_t length, char *buffer);

#endif
