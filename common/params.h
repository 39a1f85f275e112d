// The self-extractor image as the stub knows it: the parameter block the
// building tool fills, its option bits, the record signatures and the
// limits of the header strings.
//
// Layout of a self-extractor file: the stub's PE image, whose last section
// `_ostrel_` carries the header strings and then the ZIP archive.  The
// building tool finds SfxParamBlock in the file by its signature and fills
// it; at run time the stub reads the filled values from its own loaded data.
// Everything else (header strings, archive, the bytes the checks cover) is
// read from the image file through ArchiveFile, never from memory.
#ifndef OSTREL_COMMON_PARAMS_H
#define OSTREL_COMMON_PARAMS_H

#include <stdint.h>

#pragma pack(push, 1)
struct SfxParams {
  uint8_t Signature[8];         // 4B 52 56 01 73 66 78 02
  uint32_t StubCrc;             // CRC-32 of the stub region; 0 = no check
  uint32_t ArchiveOffset;       // first byte of the archive, end of the header strings
  uint32_t HeaderStringsOffset; // 0 = no header strings
  uint32_t EndRecordOffset;     // 0 = no end-record check
  uint32_t TotalSize;           // sum of the entries' uncompressed sizes
  uint32_t SfxFlags;
  uint32_t Reserved20;
  uint32_t Reserved24;
  uint16_t Reserved28;
  uint16_t CompleteMarker;      // 0 in an unfinished image
  uint32_t Reserved2C;
  uint32_t Reserved30;
  uint16_t Reserved34;
  uint32_t ExpectedEntryPoint;  // AddressOfEntryPoint the PE header must hold
  uint16_t Reserved3A;
};
#pragma pack(pop)
static_assert(sizeof(SfxParams) == 60, "the parameter block is 60 bytes");

extern SfxParams SfxParamBlock;

enum : uint32_t {
  SFX_OVERWRITE = 0x2,
  SFX_CUSTOM_CAPTION = 0x10,
  SFX_ENCRYPTED = 0x100,
  SFX_AUTO = 0x200,
  SFX_CRC_AFTER_HEADERS = 0x800,
  SFX_SPANNED = 0x1000,
  SFX_SPANNED_EXE = 0x8000,
  SFX_RUN_COMMAND = 0x10000,  // header string 2 is the after-unzip command
  SFX_INSTALL_VERB = 0x20000,
  SFX_SETUP_TITLE = 0x40000,
  SFX_STARTUP_QUESTION = 0x80000,
  SFX_OK_CANCEL = 0x100000,
  // Bits no earlier image sets: silent mode by default; wait for the
  // after-unzip command and exit with its code; unzip into a new temporary
  // folder, run the command there and remove the folder (the building tool
  // sets SFX_WAIT with it).
  SFX_SILENT = 0x200000,
  SFX_WAIT = 0x400000,
  SFX_TEMP_FOLDER = 0x800000,
};

// The five ZIP record signatures, completed at start-up from stored tails
// so that the image never holds one whole.
enum { SIG_DESCRIPTOR, SIG_SPAN_MARKER, SIG_END, SIG_CENTRAL, SIG_LOCAL, SIG_COUNT };
extern uint8_t RecordTails[SIG_COUNT][4];
extern uint8_t RecordSignature[SIG_COUNT][5];
void CompleteRecordSignatures();
bool IsRecordSignature(const uint8_t *bytes, int which);

// Header strings: the block holds at most this many bytes.
#define HEADER_STRINGS_MAX 1256u
// With SFX_RUN_COMMAND, header string 2 is the after-unzip command, then
// this byte and the command's parameters (the byte and the parameters may
// be left out).  A control character occurs in no path, and in no code
// page as the second byte of a character.  Without the flag the string is
// the building tool's own text and is stepped over, as images made before
// the flag existed expect.
#define RUN_PARAMS_SEPARATOR '\x1f'

#endif
