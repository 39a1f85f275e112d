// The parameter block and the record signature tails, in writable data.
//
// They live in a unit of their own, apart from every user, so that the
// compiler never sees their start values where they are read and cannot fold
// them into code: the building tool rewrites the block in the file, and the
// signature bytes must occur in the stub exactly once, here.
#include "common/params.h"

__attribute__((used)) SfxParams SfxParamBlock = {
    {0x4B, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Descriptor, spanning marker, end record, central header, local header.
uint8_t RecordTails[SIG_COUNT][4] = {
    {0x4B, 0x07, 0x08, 0}, {0x4B, 0x30, 0x30, 0}, {0x4B, 0x05, 0x06, 0},
    {0x4B, 0x01, 0x02, 0}, {0x4B, 0x03, 0x04, 0},
};
