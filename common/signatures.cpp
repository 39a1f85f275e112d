// The record signatures, made whole at start-up from their stored tails.
#include "common/params.h"

#include "platform/text.h"

uint8_t RecordSignature[SIG_COUNT][5];

void CompleteRecordSignatures() {
  for (int i = 0; i < SIG_COUNT; i++) {
    RecordSignature[i][0] = 0x50;
    ByteCopy(&RecordSignature[i][1], RecordTails[i], 4);
  }
}

bool IsRecordSignature(const uint8_t *bytes, int which) {
  return BytesEqual(bytes, RecordSignature[which], 4);
}
