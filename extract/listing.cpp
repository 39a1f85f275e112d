#include "extract/listing.h"

#include "codec/keyedhash.h"
#include "common/abort.h"
#include "common/params.h"
#include "common/state.h"
#include "extract/extras.h"
#include "extract/spanned.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/messages.h"

// End of central directory record, 22 bytes and a comment:
//   0 signature  4 this disk  6 disk of the directory  8 entries on this disk
//  10 entries in all  12 directory size  16 directory offset  20 comment length
// A central header, 46 bytes and name, extra field, comment:
//   0 signature  8 flags .. 28 (the 20 bytes that are hashed)  28 name length
//  30 extra length  32 comment length  34 disk of the local header
//  42 offset of the local header
#define END_RECORD_SIZE 22u
#define END_SEARCH_SPAN (65535u + END_RECORD_SIZE)
#define CENTRAL_SIZE 46u
#define FIELDS_SIZE 20u

struct HashSum {
  uint32_t count;
  uint32_t sum[2];
};

struct ListedEntry {
  uint32_t at;  // where the walk must meet its local header
  uint32_t hash[2];
  uint32_t met;
};

static uint32_t RunKey[2];
// One file's listing, in the directory's order.
static ListedEntry *Listing;
static uint32_t ListingCount, ListingMet, ListingEnd;
// Where FindListed looks first: after the entry it found last.
static uint32_t ListingNext;
// A spanned set's two sides.
static HashSum Walked, Listed;
static bool CentralMet;
static uint32_t FirstCentralAt;
static uint16_t FirstCentralDisk;

static void ReportDamaged() { ReportFatal(GetMessageText(MSG_DAMAGED)); }

static void HashEntry(const uint8_t *fields, const char *name, uint32_t nameLength, uint32_t at,
                      uint16_t disk, uint32_t result[2]) {
  // The engine's targets are all little-endian: the place's bytes as stored.
  uint32_t unicodeLength = 0, kept = 0;
  const char *unicode = RecordedUnicodeName(name, nameLength, &unicodeLength, &kept);
  struct {
    uint32_t at;
    uint16_t disk, nameLength;
    uint32_t unicodeLength;  // one more than the record's name; 0: no record
  } place = {at, disk, (uint16_t)nameLength, unicode ? unicodeLength + 1 : 0};
  KeyedHash hash;
  KeyedHashStart(&hash, RunKey);
  KeyedHashAdd(&hash, fields, FIELDS_SIZE);
  KeyedHashAdd(&hash, (const uint8_t *)&place, sizeof place);
  KeyedHashAdd(&hash, (const uint8_t *)name, nameLength);
  if (unicode) KeyedHashAdd(&hash, (const uint8_t *)unicode, kept);
  KeyedHashEnd(&hash, result);
}

static void AddToSum(HashSum *side, const uint32_t hash[2]) {
  side->count++;
  side->sum[0] += hash[0];
  side->sum[1] += hash[1] + (side->sum[0] < hash[0]);
}

uint32_t FindLastEndRecord() {
  uint32_t size = Plat.Seek(ArchiveFile, 0, FROM_END);
  if (size == SEEK_FAILED || size < END_RECORD_SIZE) return SEEK_FAILED;
  uint32_t from = size > END_SEARCH_SPAN ? size - END_SEARCH_SPAN : 0;
  // Windows of the file, from its end backwards; each keeps the first three
  // bytes of the one after it, so a signature across the cut is whole in one.
  uint8_t window[2048];
  uint32_t high = size - END_RECORD_SIZE + 4;
  for (;;) {
    uint32_t low = high - from > sizeof window ? high - (uint32_t)sizeof window : from;
    uint32_t n = high - low;
    if (Plat.Seek(ArchiveFile, (int32_t)low, FROM_START) != low ||
        Plat.Read(ArchiveFile, window, n) != (int32_t)n)
      return SEEK_FAILED;
    for (uint32_t i = n - 3; i-- > 0;)
      if (IsRecordSignature(window + i, SIG_END)) return low + i;
    if (low == from) return SEEK_FAILED;
    high = low + 3;
  }
}

// The unmet listed entry at `at` with `hash`.  The search starts after the
// last one found, so a directory in the file's order costs one step an
// entry; another order costs more, never a wrong answer.
static ListedEntry *FindListed(uint32_t at, const uint32_t hash[2]) {
  for (uint32_t n = 0; n < ListingCount; n++, ListingNext++) {
    if (ListingNext >= ListingCount) ListingNext = 0;
    ListedEntry *listed = &Listing[ListingNext];
    if (listed->at == at && !listed->met && BytesEqual(listed->hash, hash, 8)) return listed;
  }
  return nullptr;
}

// Reads `count` central headers from ArchiveFile's position, which must
// end exactly at the end record.
static void ReadListing(uint32_t count, uint32_t shift) {
  for (uint32_t i = 0; i < count; i++) {
    uint8_t raw[CENTRAL_SIZE];
    char name[NAME_MAX_STORED];
    if (Plat.Read(ArchiveFile, raw, CENTRAL_SIZE) != (int32_t)CENTRAL_SIZE ||
        !IsRecordSignature(raw, SIG_CENTRAL))
      ReportDamaged();
    uint32_t nameLength = ReadU16(raw + 28);
    if (nameLength > NAME_MAX_STORED) ReportFatal(GetMessageText(MSG_NAME_TOO_LONG));
    uint32_t offset = ReadU32(raw + 42);
    if (Plat.Read(ArchiveFile, name, nameLength) != (int32_t)nameLength ||
        offset > 0xFFFFFFFFu - shift)
      ReportDamaged();
    Listing[i].at = offset + shift;
    ReadEntryExtras(ReadU16(raw + 30));
    HashEntry(raw + 8, name, nameLength, Listing[i].at, 0, Listing[i].hash);
    uint32_t skip = ReadU16(raw + 32);
    if (skip && Plat.Seek(ArchiveFile, (int32_t)skip, FROM_CURRENT) == SEEK_FAILED) ReportDamaged();
  }
  if (Plat.Seek(ArchiveFile, 0, FROM_CURRENT) != ListingEnd) ReportDamaged();
}

void StartListingCheck() {
  Plat.RandomKey(RunKey);
  Walked = Listed = HashSum{};
  CentralMet = false;
  ListingCount = ListingMet = ListingNext = 0;
  if (Spanned) return;
  uint32_t end = FindLastEndRecord();
  uint8_t record[END_RECORD_SIZE];
  if (end == SEEK_FAILED || Plat.Seek(ArchiveFile, (int32_t)end, FROM_START) != end ||
      Plat.Read(ArchiveFile, record, END_RECORD_SIZE) != (int32_t)END_RECORD_SIZE)
    ReportDamaged();
  uint32_t count = ReadU16(record + 10);
  uint32_t size = ReadU32(record + 12);
  uint32_t offset = ReadU32(record + 16);
  if (size > end || offset > end - size) ReportDamaged();
  uint32_t start = end - size;
  ListingEnd = end;
  if (count) {
    Listing = (ListedEntry *)Plat.Alloc(count * (uint32_t)sizeof(ListedEntry));
    if (!Listing) ReportFatal(NoResourceMemoryText);
  }
  ListingCount = count;
  if (Plat.Seek(ArchiveFile, (int32_t)start, FROM_START) != start) ReportDamaged();
  ReadListing(count, start - offset);
}

void EndListingCheck() {
  if (Listing) Plat.Free(Listing);
  Listing = nullptr;
  ListingCount = 0;
}

void CheckWalkedEntry(const uint8_t *fields, const char *name, uint32_t nameLength, uint32_t at,
                      uint16_t disk) {
  uint32_t hash[2];
  HashEntry(fields, name, nameLength, at, Spanned ? disk : 0, hash);
  if (Spanned) {
    AddToSum(&Walked, hash);
    return;
  }
  // Two listed names on one local header are two files to a reader: one of
  // them stays unmet, and the end of the walk says so.
  ListedEntry *listed = FindListed(at, hash);
  if (!listed) ReportDamaged();
  listed->met = 1;
  ListingMet++;
}

void CountListedEntry(const uint8_t *fields, const char *name, uint32_t nameLength,
                      uint32_t offset, uint16_t disk, uint32_t at) {
  if (!CentralMet) {
    CentralMet = true;
    FirstCentralAt = at;
    FirstCentralDisk = (uint16_t)(CurrentDisk - 1);
  }
  uint32_t hash[2];
  HashEntry(fields, name, nameLength, offset, disk, hash);
  AddToSum(&Listed, hash);
}

void CheckEndOfListing(const uint8_t *record, uint32_t at) {
  if (!Spanned) {
    if (at != ListingEnd || ListingMet != ListingCount) ReportDamaged();
    return;
  }
  // A set's offsets count from the start of each disk's file, so the
  // directory must start exactly where its end record says.
  uint32_t count = ReadU16(record + 6);
  bool same = Walked.count == Listed.count && Listed.count == count &&
              BytesEqual(&Walked, &Listed, sizeof Walked) &&
              (!count || (FirstCentralAt == ReadU32(record + 12) &&
                          FirstCentralDisk == ReadU16(record + 2)));
  if (!same || FindLastEndRecord() != at) ReportDamaged();
}
