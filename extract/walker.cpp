// The archive walker.
//
// Record signatures, in the order they are tried:
//   50 4B 03 04  local file header      -> ExtractLocalEntry
//   50 4B 07 08  data descriptor        -> unrecognised (passed over in a spanned set)
//   50 4B 01 02  central directory      -> ReadCentralEntry
//   50 4B 05 06  end of central dir.    -> ReadEndRecord, then the walk ends
//   50 4B 30 30  spanning marker        -> consumed
// An entry's data length is always the local header's compressed size, also
// with general-purpose bit 3: the descriptor after such an entry is skipped,
// never read.  A folder entry's data, whatever its sizes say, is skipped
// the same way: it is never read as records.
//
// The walk extracts what the local headers say, while every listing of the
// archive shows its central directory: extract/listing.h keeps the two the
// same.
#include "extract/walker.h"

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/zipcrypt.h"
#include "common/abort.h"
#include "common/params.h"
#include "common/paths.h"
#include "extract/extras.h"
#include "extract/hooks.h"
#include "extract/listing.h"
#include "extract/output.h"
#include "extract/pipeline.h"
#include "extract/spanned.h"
#include "extract/times.h"
#include "platform/text.h"
#include "resources/messages.h"

// Where the record whose signature was just read begins.
static uint32_t RecordStart() {
  uint32_t at = Plat.Seek(ArchiveFile, 0, FROM_CURRENT);
  if (at == SEEK_FAILED || at < 4) ReportFatal(GetMessageText(MSG_IO_ERROR));
  return at - 4;
}

// Moves ArchiveFile forward; the result is not used, and a move never
// crosses to another disk of a spanned set.
static void SkipForward(uint32_t count) {
  while (count) {
    uint32_t step = count > 0x40000000u ? 0x40000000u : count;
    Plat.Seek(ArchiveFile, (int32_t)step, FROM_CURRENT);
    count -= step;
  }
}

// Reads a fixed-size record; a short read moves a spanned set to its next
// disk and reads again from that disk's start (a record is never joined from
// two disks).
static void ReadRecord(uint8_t *bytes, uint32_t size, int shortCode, int shortAfterDiskCode) {
  if (Plat.Read(ArchiveFile, bytes, size) == (int32_t)size) return;
  if (!Spanned) ReportReadError(shortCode);
  PromptForDisk((uint16_t)(CurrentDisk + 1), SpannedExeParts);
  if (Plat.Read(ArchiveFile, bytes, size) != (int32_t)size) ReportReadError(shortAfterDiskCode);
}

// Passes over the data of an entry that is not extracted: a folder's, or a
// file's the user chose to keep.  In a spanned set the data may go on on the
// next disk, where a move of the position cannot follow it: it is read
// through the pipeline, which changes disks, and dropped.  Otherwise the
// rest of the set would be read from the middle of this entry's data, and
// later entries silently missed.
static void SkipEntryData() {
  if (!Spanned) {
    SkipForward(LocalHeader.CompressedSize);
    return;
  }
  ResetPipeline();
  while (FillInputBuffer()) {
  }
  InputCount = 0;
}

int UnzipRun() {
  RunInProgress = true;
  int code = ARM_RECOVERY(RunPoint);
  ForgetKnownFolders();
  Plat.SetCursor(WaitCursor);
  if (code != 0) {
    // Whatever was written stays, with its times not set.
    if (OutputFile != NO_FILE) CloseOutputFile();
  } else {
    StartListingCheck();
    if (Spanned) PromptForDisk(1, SpannedExeParts);
    // The first disk's .ZIP file begins with the archive itself.
    if (!Spanned || SpannedExeParts) {
      uint32_t start = SfxParamBlock.ArchiveOffset;
      if (Plat.Seek(ArchiveFile, (int32_t)start, FROM_START) != start)
        ReportFatal(GetMessageText(MSG_IO_ERROR));
    }
    WalkArchive();
  }
  RunPoint.armed = false;
  EndListingCheck();
  Plat.SetCursor(ArrowCursor);
  RunInProgress = false;
  return code;
}

void WalkArchive() {
  for (;;) {
    uint8_t signature[4];
    ReadRecord(signature, 4, 9, 8);
    if (IsRecordSignature(signature, SIG_LOCAL)) {
      ExtractLocalEntry();
      continue;
    }
    if (IsRecordSignature(signature, SIG_DESCRIPTOR)) {
      // Met as a record, a descriptor is as unknown as any other bytes.
    } else if (IsRecordSignature(signature, SIG_CENTRAL)) {
      ReadCentralEntry();
      continue;
    } else if (IsRecordSignature(signature, SIG_END)) {
      ReadEndRecord();
      return;
    } else if (IsRecordSignature(signature, SIG_SPAN_MARKER)) {
      continue;
    }
    if (!Spanned) ReportFatal(GetMessageText(MSG_BAD_HEADER));
  }
}

static void DecodeLocalHeader(const uint8_t *raw) {
  LocalHeader.VersionNeeded = ReadU16(raw + 0);
  LocalHeader.Flags = ReadU16(raw + 2);
  LocalHeader.Method = ReadU16(raw + 4);
  LocalHeader.Time = ReadU16(raw + 6);
  LocalHeader.Date = ReadU16(raw + 8);
  LocalHeader.Crc = ReadU32(raw + 10);
  LocalHeader.CompressedSize = ReadU32(raw + 14);
  LocalHeader.UncompressedSize = ReadU32(raw + 18);
  LocalHeader.NameLength = ReadU16(raw + 22);
  LocalHeader.ExtraLength = ReadU16(raw + 24);
}

void ReadEntryName(uint32_t length, char *buffer) {
  int32_t got = Plat.Read(ArchiveFile, buffer, length);
  if (got < 0 || (uint32_t)got != length) ReportReadError(1);
  buffer[length] = 0;
}

void ExtractLocalEntry() {
  // A header begun at a disk's end is read whole from the next disk: the
  // record stands where its signature is.
  uint32_t at = RecordStart();
  uint16_t disk = (uint16_t)(CurrentDisk - 1);
  uint8_t raw[26];
  ReadRecord(raw, 26, 4, 3);
  DecodeLocalHeader(raw);
  EntryEncrypted = (LocalHeader.Flags & 1) != 0;
  EntryHasDescriptor = (LocalHeader.Flags & 8) != 0;
  if (LocalHeader.NameLength > NAME_MAX_STORED) ReportFatal(GetMessageText(MSG_NAME_TOO_LONG));
  ReadEntryName(LocalHeader.NameLength, EntryPath);
  ReadEntryExtras(LocalHeader.ExtraLength);
  CheckWalkedEntry(raw + 2, EntryPath, LocalHeader.NameLength, at, disk);
  TextCopy(EntryDisplayPath, PATH_SIZE, EntryPath);
  if (!IsSafeEntryName(EntryPath, TakeEntryName(LocalHeader.NameLength)))
    ReportFatalMessage(MSG_INVALID_NAME, EntryDisplayPath);

  if (EndsWithSeparator(EntryPath)) {
    CreateFolders();
    // To every other reader a name ending in "\" is a file's, whose data
    // may hold a whole local record: read as the next record, it would be
    // extracted without being listed anywhere.
    SkipEntryData();
  } else {
    // Data no method here can decode is refused before anything is made
    // for it: an empty file left behind would pass for the entry.
    bool decodable = LocalHeader.Method == 0 || LocalHeader.Method == 8;
    if (LocalHeader.CompressedSize > 0 && !decodable)
      ReportFatal(GetMessageText(MSG_UNSUPPORTED_METHOD));
    ComposeOutputPath();
    CreateFolders();
    if (!ConfirmOverwrite()) {
      SkipEntryData();
    } else {
      if (EntryEncrypted && !CheckPassword())
        ReportFatal(GetMessageText(Password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
      ExtractEntryData();
    }
  }
  if (EntryHasDescriptor) SkipForward(16);
}

void ExtractEntryData() {
  CrcRegister = 0xFFFFFFFFu;
  ResetPipeline();
  CreateOutputFile();
  if (LocalHeader.CompressedSize > 0) {
    if (DialogHooks.entryStarted) DialogHooks.entryStarted();
    if (LocalHeader.Method == 0)
      CopyStored();
    else
      Inflate(FillInputBuffer, FlushWindow);  // damage shows in the CRC verdict below
  }
  FilesUnzipped++;
  // The last partial block: checksummed and written, but not counted in
  // BytesDone and not shown on the Meter.
  if (OutputCount) WriteOutput(OutputBuffer, OutputCount);
  StampOutputFile();
  // A write-behind cache may learn only now that bytes did not reach the disk.
  if (!CloseOutputFile()) ReportFatalMessage(MSG_WRITE_ERROR, EntryDisplayPath);
  CrcRegister = ~CrcRegister;
  if (CrcRegister != LocalHeader.Crc)
    ReportFatalMessage(MSG_BAD_CRC, EntryDisplayPath, CrcRegister, LocalHeader.Crc);
}

void ReadCentralEntry() {
  uint32_t at = RecordStart();
  uint8_t raw[42];
  if (Plat.Read(ArchiveFile, raw, 42) != 42) ReportReadError(6);
  uint16_t nameLength = ReadU16(raw + 24);
  if (nameLength > NAME_MAX_STORED) ReportFatal(GetMessageText(MSG_NAME_TOO_LONG));
  // One file's listing has read and checked every central name already;
  // only a spanned set's sum needs them here.
  if (Spanned) {
    ReadEntryName(nameLength, EntryPath);
    ReadEntryExtras(ReadU16(raw + 26));
    CountListedEntry(raw + 4, EntryPath, nameLength, ReadU32(raw + 38), ReadU16(raw + 30), at);
  } else {
    SkipForward(nameLength);
    SkipForward(ReadU16(raw + 26));
  }
  SkipForward(ReadU16(raw + 28));
}

void ReadEndRecord() {
  uint32_t at = RecordStart();
  uint8_t raw[18];
  if (Plat.Read(ArchiveFile, raw, 18) != 18) ReportReadError(7);
  CheckEndOfListing(raw, at);
  SkipForward(ReadU16(raw + 16));
}

bool CheckEncryptionHeader(uint8_t *header) {
  InitKeys(Password);
  DecryptBytes(header, ENCRYPTION_HEADER_SIZE);
  return header[ENCRYPTION_HEADER_SIZE - 1] ==
         EncryptionCheckByte(EntryHasDescriptor, LocalHeader.Crc, LocalHeader.Time);
}

bool CheckPassword() {
  if (!Password) return false;
  // An entry too short to hold its own encryption header is damaged; taking
  // 12 from its size would wrap around and read far past the entry.
  if (LocalHeader.CompressedSize < ENCRYPTION_HEADER_SIZE) ReportReadError(14);
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (Plat.Read(ArchiveFile, header, ENCRYPTION_HEADER_SIZE) != (int32_t)ENCRYPTION_HEADER_SIZE)
    ReportReadError(14);
  LocalHeader.CompressedSize -= ENCRYPTION_HEADER_SIZE;
  return CheckEncryptionHeader(header);
}
