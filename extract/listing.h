// The listing check: a run extracts only what a central-directory reader
// shows, byte for byte.
//
// The walk extracts what the local headers say, in file order; every other
// reader lists and extracts what the central directory says, found through
// the last end record in the file, each entry at the local header its
// offset points to.  An archive can make the two differ: a second archive
// appended after the first, a listed local header hidden inside an unlisted
// one's extra field, an unlisted entry whose fields were forged to sum like
// a listed one.  This module makes any such difference end the run as a
// damaged archive.
//
// An entry is the same to both when its name (with the name of a Unicode
// path record beside it), flags, method, DOS time, CRC-32, sizes and place
// agree.  Each side is reduced to a keyed hash of those
// (codec/keyedhash.h) under a key drawn for the run, so nothing known when
// the archive was made can make two entries look alike.  The place is the
// offset where the walk met the local header, and the offset a central
// header gives plus the one shift every self-extractor's offsets may carry
// (the stub before the archive), the shift readers take too: where the
// central directory really starts (its end record's position less its size)
// less where the end record says it starts.
//
// - One file: the run begins by reading the central directory that the last
//   end record describes into a table of hashes by place, and checks each
//   local header against it before anything is created for the entry; the
//   walk must end on that same end record, having met every listed entry.
//   So an entry no reader lists is never written.
// - A spanned set: the central directory is on the last disk, which the run
//   reaches last, so each side's hashes (with the disk in the place) are
//   summed and compared at the end record; the end record must be the last
//   in its disk's file and the directory must start where it says, on the
//   disk it says.  A difference is found only after the entries were written.
#ifndef OSTREL_EXTRACT_LISTING_H
#define OSTREL_EXTRACT_LISTING_H

#include <stdint.h>

// The longest entry name a header may store, in bytes; a longer one ends
// the run wherever it is met.
#define NAME_MAX_STORED 200u

// Draws the run's key and, for one file, reads its listing; ArchiveFile's
// position is then undefined.  Reports a damaged archive where there is no
// listing a reader could use.
void StartListingCheck();
// Lets go of what the run's check holds; any run, completed or not, ends
// with it.
void EndListingCheck();

// `fields`: the 20 bytes of a header from its flags to its uncompressed
// size (flags, method, time, date, CRC-32, sizes), in the same order in
// local and central headers; `name`, `nameLength`: the entry's name as
// stored.  The header's extra field must have been read last
// (ReadEntryExtras): a Unicode path record there names the entry too, to
// readers and to the run, so its name is part of what must agree.

// The local header the walk met at `at` on disk `disk` (0 for the first;
// the disk its signature was on): one file's is looked up in the listing,
// where it must be listed with the same fields and name.
void CheckWalkedEntry(const uint8_t *fields, const char *name, uint32_t nameLength, uint32_t at,
                      uint16_t disk);
// A spanned set's central header the walk met at `at`; `offset` and `disk`
// are the place it gives for its local header.
void CountListedEntry(const uint8_t *fields, const char *name, uint32_t nameLength,
                      uint32_t offset, uint16_t disk, uint32_t at);
// The end record the walk met at `at`; `record`: its 18 bytes after the
// signature.
void CheckEndOfListing(const uint8_t *record, uint32_t at);

// Where the last end record of ArchiveFile's file is, as readers find it:
// the last signature in the file's final 64 KiB and 22 bytes with a whole
// record after it.  SEEK_FAILED where there is none.
uint32_t FindLastEndRecord();

#endif
