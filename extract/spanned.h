// Spanned sets: archives carried over several disks, one file a disk.
#ifndef OSTREL_EXTRACT_SPANNED_H
#define OSTREL_EXTRACT_SPANNED_H

#include <stdint.h>

extern uint32_t CurrentDisk;

// Makes sure disk `number` is in the drive and reopens ArchiveFile on its
// file (.EXE or .ZIP); returns only when it is.
void PromptForDisk(uint32_t number, bool exe);

#endif
