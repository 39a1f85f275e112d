// The system's own texts, by message id.
//
// Every box and label takes its words from here by number; callers never
// hold texts of their own.  Ids 0 to 51 are messages, 52 is the main dialog
// template.  The table is carried compressed and inflated once by start-up;
// the texts themselves are written in resources/messages.txt, the dialogs in
// resources/dialogs.txt.  Four texts live outside the table because they are
// needed before it exists or apart from it; the box caption among them is
// the bottom layer's (common/report.h).
#ifndef OSTREL_RESOURCES_MESSAGES_H
#define OSTREL_RESOURCES_MESSAGES_H

#include <stdint.h>

enum MessageId {
  MSG_INCOMPLETE = 0,
  MSG_INSERT_DISK = 1,
  MSG_WRONG_DISK = 4,
  MSG_NO_PASSWORD = 5,
  MSG_BAD_PASSWORD = 6,
  MSG_NOAUTO = 7,
  MSG_SETUP = 8,
  MSG_AUTO = 9,
  MSG_NEEDS_WIN95 = 10,
  MSG_ABORT_QUESTION = 11,
  MSG_ABORTED = 13,
  MSG_COMMAND_ERROR = 14,
  MSG_FOLDER_CHANGE_ERROR = 15,
  MSG_OVERWRITE_QUESTION = 16,
  MSG_NO_FOLDER = 17,
  MSG_UNZIPPED_COUNT = 21,
  MSG_INTRO = 22,
  MSG_NOT_REMOVED = 24,
  MSG_RUN_WHEN_DONE = 25,
  MSG_TEMP_FOLDER_NAME = 26,
  MSG_ARCHIVER_MISSING = 27,
  MSG_CANNOT_CREATE_FILE = 28,
  MSG_UNSUPPORTED_METHOD = 29,
  MSG_BAD_CRC = 30,
  MSG_BAD_HEADER = 31,
  MSG_CANNOT_CREATE_FOLDER = 32,
  MSG_INVALID_NAME = 33,
  MSG_UNZIPPING = 34,
  MSG_WRITE_ERROR = 35,
  MSG_READ_ERROR = 36,
  MSG_IO_ERROR = 37,
  MSG_HELP = 38,
  MSG_DAMAGED = 39,
  MSG_USAGE = 40,
  MSG_ABOUT = 43,
  MSG_INVALID_DRIVE = 45,
  MSG_NO_ASSOCIATION = 46,
  MSG_BROWSE_TITLE = 48,
  MSG_TEMP = 49,
  MSG_NAME_TOO_LONG = 50,
  MSG_THIS_FILE = 51,
  MSG_MAIN_TEMPLATE = 52,
};

extern const char HeaderCorruptText[];
extern const char NoResourceMemoryText[];
extern const char UnsupportedFolderText[];

// The loaded table: a fixed block of MESSAGE_TABLE_SIZE bytes, zero-filled
// behind the inflated data, ending with the two guard bytes.
#define MESSAGE_TABLE_SIZE 5619u
#define MESSAGE_GUARD_AT 5617u  // 0xDE here, 0xAD in the byte after
extern char *MessageTable;

// Inflates the built-in table into MessageTable.  Start-up calls it once,
// after the pipeline's buffers exist (it inflates through them); it returns
// only with the table ready, and refuses a table that would not fit with
// the header-corrupt box.
void LoadMessageTable();
// Releases the table at shutdown.
void FreeMessageTable();

// Message id (0 to 52) inside the loaded table.  Ids are constants of the
// calling code, so there is no range check.  Before start-up has loaded the
// table, and after shutdown, every id reads as the empty text.
const char *GetMessageText(int id);

// The fatal reports made of the built-in texts: the corrupt header (whose
// text is outside the table), a read error of the image (message 36 with
// ArchivePath and the place's number), a message of the table formatted
// with its arguments into MessageBuffer.
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError(int code);
[[noreturn]] void ReportFatalMessage(int id, ...);

// The packed password dialog template, inflated anew for each showing.
const uint8_t *PasswordTemplateStream();
uint32_t PasswordTemplateStreamLength();

#endif
