// An entry's times.
//
// A DOS date and time name no zone: by convention they are the local time
// of the machine that wrote them, so an image unzipped in another zone
// than the one it was built in gets times off by the difference.  Writers
// put the UTC time beside them in the extra field: the extended timestamp
// (0x5455: a flags byte, then with bit 0 the modification time as a signed
// 32-bit count of seconds since 1970) or the NTFS field (0x000A: 4 reserved
// bytes, then tags; tag 1 of 24 bytes holds the modification, access and
// creation times as FILETIMEs).  Either is taken as it is, without the
// local-time conversion.
//
// The field runs to 65,535 bytes: it is read in pieces, and of each record
// only its first bytes are kept, as many as the times are found in.
#include "extract/times.h"

#include "common/state.h"
#include "platform/text.h"

static const uint64_t TicksPerSecond = 10000000u;
static const int64_t SecondsFrom1601To1970 = 11644473600;
// Header, reserved bytes, tag 1's header and its 24 bytes.
static const uint32_t KEPT_OF_RECORD = 36;

static uint64_t NtfsTime, UnixTicks;  // zero: none found

static void TakeExtraRecord(const uint8_t *record, uint32_t kept, uint32_t size) {
  uint16_t id = ReadU16(record);
  if (id == 0x5455 && size >= 5 && (record[4] & 1)) {
    int64_t seconds = (int32_t)ReadU32(record + 5);
    UnixTicks = (uint64_t)(seconds + SecondsFrom1601To1970) * TicksPerSecond;
  }
  if (id != 0x000A) return;
  for (uint32_t at = 8; at + 4 <= kept; at += 4 + ReadU16(record + at + 2)) {
    if (ReadU16(record + at) == 1 && ReadU16(record + at + 2) >= 24 && at + 28 <= 4 + size &&
        at + 12 <= kept) {
      uint64_t ticks = ReadU32(record + at + 4) | (uint64_t)ReadU32(record + at + 8) << 32;
      // Zero is no time, and SetFileTime refuses the upper half.
      if ((int64_t)ticks > 0) NtfsTime = ticks;
      return;
    }
  }
}

void ReadEntryTimes(uint32_t length) {
  NtfsTime = UnixTicks = 0;
  uint8_t piece[256], record[KEPT_OF_RECORD];
  // The position in the current record, and where it ends.
  uint32_t at = 0, end = 4;
  while (length) {
    uint32_t n = length < sizeof piece ? length : sizeof piece;
    int32_t got = Plat.Read(ArchiveFile, piece, n);
    if (got != (int32_t)n) {
      // The position then goes where a move past the field would take it.
      Plat.Seek(ArchiveFile, (int32_t)(length - (got > 0 ? (uint32_t)got : 0)), FROM_CURRENT);
      break;
    }
    length -= n;
    for (uint32_t i = 0; i < n; i++) {
      if (at < KEPT_OF_RECORD) record[at] = piece[i];
      if (++at == 4) end = 4 + ReadU16(record + 2);
      if (at == end) {
        TakeExtraRecord(record, at < KEPT_OF_RECORD ? at : KEPT_OF_RECORD, end - 4);
        at = 0;
        end = 4;
      }
    }
  }
  if (length || at) NtfsTime = UnixTicks = 0;
}

// DOS time: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours.  DOS date: bits
// 0-4 day, 5-8 month, 9-15 years since 1980.  Out-of-range fields are
// brought into range first; a date that is still impossible (31 February)
// fails the conversion, and the file then keeps its current times.
static bool DosTimeAsUtc(FILETIME *utc) {
  uint32_t t = LocalHeader.Time, d = LocalHeader.Date;
  uint32_t seconds = t & 31, minutes = (t >> 5) & 63, hours = t >> 11;
  if (seconds > 29) seconds = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  uint32_t day = d & 31, month = (d >> 5) & 15, years = d >> 9;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  uint16_t time = (uint16_t)(seconds | (minutes << 5) | (hours << 11));
  uint16_t date = (uint16_t)(day | (month << 5) | (years << 9));
  FILETIME local;
  return Plat.DosToFileTime(date, time, &local) && Plat.LocalToUtc(&local, utc);
}

void StampOutputFile() {
  FILETIME utc;
  uint64_t ticks = NtfsTime ? NtfsTime : UnixTicks;
  if (ticks) {
    utc.dwLowDateTime = (DWORD)ticks;
    utc.dwHighDateTime = (DWORD)(ticks >> 32);
  } else if (!DosTimeAsUtc(&utc)) {
    return;
  }
  Plat.SetFileTimes(OutputFile, &utc);
}
