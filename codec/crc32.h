// CRC-32 of the ZIP format (reflected, polynomial 0xEDB88320).
//
// One process-wide register and one update step that neither presets nor
// complements it: every user presets `CrcRegister` to 0xFFFFFFFF, feeds the
// bytes in as many pieces as it likes, and complements the result itself.
// The cipher of encrypted entries steps its keys with `CrcTable` directly.
#ifndef OSTREL_CODEC_CRC32_H
#define OSTREL_CODEC_CRC32_H

#include <stdint.h>

extern uint32_t CrcTable[256];
extern uint32_t CrcRegister;
// True when UpdateCrc folds with the processor's carry-less multiply (x86-64
// only): MakeCrcTable sets it from the processor; tests clear it to check
// the table path on the same machine.
extern bool CrcCarryless;

void MakeCrcTable();
void UpdateCrc(const uint8_t *data, uint32_t length);

#endif
