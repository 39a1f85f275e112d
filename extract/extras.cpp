#include "extract/extras.h"

#include "common/state.h"
#include "platform/text.h"

static void Forget() {
  ForgetEntryTimes();
  ForgetUnicodeName();
}

static void TakeRecord(const uint8_t *record, uint32_t kept, uint32_t size) {
  TakeTimeRecord(record, kept, size);
  TakeUnicodeNameRecord(record, kept, size);
}

// The field runs to 65,535 bytes: it is read in pieces, and of each record
// only its first EXTRA_KEPT bytes are kept.
void ReadEntryExtras(uint32_t length) {
  Forget();
  static uint8_t record[EXTRA_KEPT];
  uint8_t piece[256];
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
      if (at < EXTRA_KEPT) record[at] = piece[i];
      if (++at == 4) end = 4 + ReadU16(record + 2);
      if (at == end) {
        TakeRecord(record, at < EXTRA_KEPT ? at : EXTRA_KEPT, end - 4);
        at = 0;
        end = 4;
      }
    }
  }
  if (length || at) Forget();
}
