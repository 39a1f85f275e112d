// The archive walker: one extraction run over the appended archive.
//
// The walk is strictly sequential and driven by the local file headers; the
// central directory is never used to find entries, only to check that it
// lists what the walk met.
#ifndef OSTREL_EXTRACT_WALKER_H
#define OSTREL_EXTRACT_WALKER_H

#include <stdint.h>

#include "common/state.h"

int UnzipRun();
void WalkArchive();
void ExtractLocalEntry();
void ExtractEntryData();
void ReadCentralEntry();
void ReadEndRecord();
void ReadEntryName(uint32_t length, char *buffer);

// The password check of an encrypted entry (its header's format:
// codec/zipcrypt.h).  CheckEncryptionHeader sets the keys from Password,
// decrypts the 12 header bytes in place and compares the check byte with
// the current entry's header.  CheckPassword reads the current entry's
// encryption header from ArchiveFile and verifies Password against it;
// false when no password is held or it does not match.
bool CheckEncryptionHeader(uint8_t *header);
bool CheckPassword();

#endif
