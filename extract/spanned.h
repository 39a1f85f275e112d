// Spanned sets: one archive carried over several removable disks, one piece
// a disk in a file named after the self-extractor (".EXE" or ".ZIP"), each
// disk known by its volume label, "PKBACK#" then a space or period and its
// number.  This module asks for disks and reopens ArchiveFile on them; the
// walker and the pipeline decide when a piece has ended.
#ifndef OSTREL_EXTRACT_SPANNED_H
#define OSTREL_EXTRACT_SPANNED_H

#include <stdint.h>

// The disk number of a drive that holds no readable label of a set.
#define NO_DISK 65535u

// The disk whose file is open; 1 before the first prompt.
extern uint16_t CurrentDisk;

// The number in the volume label of `drive` ("A:"), or NO_DISK.
uint16_t ReadDiskNumber(const char *drive);

// Makes sure disk `number` is in the drive (or the user has accepted what is
// there) and reopens ArchiveFile at offset 0 of its file, named with ".EXE"
// when `exe` is set and ".ZIP" otherwise; returns only then.  Abort and
// Cancel end the run (or start-up) with ABORT_ERROR; a file that cannot be
// opened is reported as a corrupt header.
void PromptForDisk(uint16_t number, bool exe);

// The file of a disk: ArchivePath with the extension of its last component
// replaced by (or, without one, followed by) ".EXE" or ".ZIP"; false when
// that does not fit `size`.
bool DiskFileName(char *buffer, uint32_t size, bool exe);

#endif
