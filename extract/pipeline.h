// The byte pipeline between the archive, the decoder and the output file.
//
// Input: the entry's compressed bytes are read in chunks of at most 2048,
// decrypted when the entry is encrypted, and handed out one at a time by
// NextByte.  Output: decoded bytes collect in OutputBuffer; every full
// 2048-byte block is flushed: Meter, CRC, write, write check, abort poll, in
// that fixed order.  The last partial block of an entry is the walker's.
#ifndef OSTREL_EXTRACT_PIPELINE_H
#define OSTREL_EXTRACT_PIPELINE_H

#include <stdint.h>

#define PIPE_BLOCK 2048u
#define PIPE_BUFFER_ALLOC 2068u

// The input chunk's unread bytes are the decoder's InputPos and InputCount
// (codec/inflate.h); the stored copy reads them too.
extern uint8_t *InputBuffer;
extern uint8_t *OutputBuffer;
extern uint8_t *OutputPos;
extern uint32_t OutputCount;

// Empties the pipeline for a new entry.
void ResetPipeline();
int NextByte(uint16_t *word);
// The decoder's source and sink (codec/inflate.h) for an entry's data.
uint32_t FillInputBuffer();
void FlushWindow(const uint8_t *data, uint16_t count);
void FlushOutput();
// Checksums and writes output bytes and checks the write; no Meter, no
// BytesDone (the entry's last, partial block goes out this way).
void WriteOutput(const uint8_t *data, uint32_t count);
// Copies the rest of a stored entry's data to the output.
void CopyStored();

// Takes the result of writing `count` bytes of output to OutputFile: a write
// that failed or fell short is the entry's write error; after one that
// succeeded the user may abort (DialogHooks.afterBlock).
void CheckWrite(int32_t result, uint32_t count);

#endif
