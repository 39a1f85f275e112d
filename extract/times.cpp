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
#include "extract/times.h"

#include "common/state.h"
#include "extract/extras.h"
#include "platform/text.h"

static const uint64_t TicksPerSecond = 10000000u;
static const int64_t SecondsFrom1601To1970 = 11644473600;
static uint64_t NtfsTime, UnixTicks;  // zero: none found

void ForgetEntryTimes() { NtfsTime = UnixTicks = 0; }

void TakeTimeRecord(const uint8_t *record, uint32_t kept, uint32_t size) {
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
