// An entry's local extra field: records of a 2-byte id, a 2-byte size and
// that many bytes, after the local header's name.  The walk reads the field
// once, in pieces, and hands each record to the modules that use one: the
// times (extract/times.h) and the Unicode name (extract/output.h).  Not the
// meaning of any record: that stays with its module.
#ifndef OSTREL_EXTRACT_EXTRAS_H
#define OSTREL_EXTRACT_EXTRAS_H

#include <stdint.h>

// The most of a record handed on, its 4-byte head included: a Unicode path
// record with a name three times the stored bound (each stored byte may
// take three in UTF-8).  A longer record is handed on cut, with its size.
#define EXTRA_KEPT (4u + 5u + 3u * 200u)

// Reads the current entry's extra field of `length` bytes from ArchiveFile,
// leaving the position just past it.  Each module forgets what the last
// entry's field gave it first; a field whose records run past its end
// gives nothing at all.
void ReadEntryExtras(uint32_t length);

// What the records give, kept by their modules (times.cpp, names.cpp).
// `record` holds `kept` bytes of a record of `size` bytes after its head.
void ForgetEntryTimes();
void TakeTimeRecord(const uint8_t *record, uint32_t kept, uint32_t size);
void ForgetUnicodeName();
void TakeUnicodeNameRecord(const uint8_t *record, uint32_t kept, uint32_t size);
// The UTF-8 name of a Unicode path record (0x7075) in the field read last,
// where its CRC-32 is that of the stored name; nullptr where there is none.
// `length`: the name's length; `kept`: how much of it the buffer holds
// (less than the length for a name no page could make 200 bytes of).
const char *RecordedUnicodeName(const char *stored, uint32_t storedLength, uint32_t *length,
                               uint32_t *kept);

#endif
