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
#define WINDOW_SIZE 32768u
#define WINDOW_ALLOC 32784u

extern uint8_t *InputBuffer;
extern uint8_t *OutputBuffer;
extern uint8_t *UnzipWindow;

extern uint8_t *InputPos;
extern uint32_t InputCount;
extern uint8_t *OutputPos;
extern uint32_t OutputCount;
extern bool MemoryMode;
extern uint32_t BytesDone;
extern uint32_t ProgressMark;

// Empties the pipeline for a new entry.
void ResetPipeline();
int NextByte(uint16_t *word);
uint32_t FillInputBuffer();
void FlushWindow(uint16_t count);
void FlushOutput();
// Checksums and writes output bytes and checks the write; no Meter, no
// BytesDone (the entry's last, partial block goes out this way).
void WriteOutput(const uint8_t *data, uint32_t count);
// Copies the rest of a stored entry's data to the output.
void CopyStored();

// Inflates the raw DEFLATE block at source into destination, which takes at
// most `capacity` bytes: output beyond it is dropped, never written.  The
// callers size the destination for the whole output; the decoder's result
// and the counts are for tests (bytes written to destination, and bytes the
// decoder took from the source).
int InflateToMemory(const uint8_t *source, uint32_t length, uint8_t *destination,
                    uint32_t capacity, uint32_t *produced = nullptr, uint32_t *taken = nullptr);

// Called with each count FlushWindow is given, when set (tests watch the
// decoder's flushes with it).
extern void (*WindowFlushed)(uint16_t count);

#endif
