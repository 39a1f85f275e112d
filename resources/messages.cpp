// The message table: loaded once from its packed form, read by id.
#include "resources/messages.h"

#include <stdarg.h>

#include "codec/inflate.h"
#include "common/abort.h"
#include "common/state.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/packed.h"

const char HeaderCorruptText[] =
    "Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char NoResourceMemoryText[] = "no memory for resources";
const char UnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

char *MessageTable;
const PackedStream *MessageTableSource = &PackedMessageTable;

// The inflater is handed the whole block as its capacity, guards included,
// so a table longer than MESSAGE_GUARD_AT bytes runs over the first guard:
// that is how a table that does not fit is seen.  The decoder's own result
// is not looked at; a damaged stream shows only through the guards.
void LoadMessageTable() {
  uint8_t *work = (uint8_t *)Plat.Alloc(MESSAGE_TABLE_SIZE);
  if (!work) ReportHeaderCorrupt();
  work[MESSAGE_GUARD_AT] = 0xDE;
  work[MESSAGE_GUARD_AT + 1] = 0xAD;
  InflateToMemory(MessageTableSource->data, MessageTableSource->length, work, MESSAGE_TABLE_SIZE);
  if (work[MESSAGE_GUARD_AT] != 0xDE || work[MESSAGE_GUARD_AT + 1] != 0xAD) {
    Plat.Free(work);
    ReportHeaderCorrupt();
  }
  // Only the texts are single-byte characters; the template behind them is
  // UTF-16 and stays as it is.
  Plat.OemToAnsi((char *)work, MessageOffsets[MSG_MAIN_TEMPLATE]);
  MessageTable = (char *)Plat.Alloc(MESSAGE_TABLE_SIZE);
  if (!MessageTable) {
    Plat.Free(work);
    ReportHeaderCorrupt();
  }
  ByteCopy(MessageTable, work, MESSAGE_TABLE_SIZE);
  Plat.Free(work);
}

void FreeMessageTable() {
  if (MessageTable) Plat.Free(MessageTable);
  MessageTable = nullptr;
}

const char *GetMessageText(int id) {
  if (!MessageTable) return "";
  return MessageTable + MessageOffsets[id];
}

const uint8_t *PasswordTemplateStream() { return PackedPasswordTemplate.data; }
uint32_t PasswordTemplateStreamLength() { return PackedPasswordTemplate.length; }

void ReportHeaderCorrupt() { ReportFatal(HeaderCorruptText); }

void ReportFatalMessage(int id, ...) {
  va_list args;
  va_start(args, id);
  FormatTextV(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(id), args);
  va_end(args);
  ReportFatal(MessageBuffer);
}

void ReportReadError(int code) {
  FormatText(MessageBuffer, MESSAGE_BUFFER_SIZE, GetMessageText(MSG_READ_ERROR), ArchivePath);
  char suffix[16];
  FormatText(suffix, sizeof suffix, " <%d>", code);
  TextAppend(MessageBuffer, MESSAGE_BUFFER_SIZE, suffix);
  ReportFatal(MessageBuffer);
}
