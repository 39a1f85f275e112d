// The message table as plain texts, indexed by message id.
//
// Ids that no part of the system shows hold empty texts.  Id 33 is ours: the
// refusal of an entry name that would land outside the unzip folder or that
// Windows would turn into something else.
#include "resources/messages.h"

const char MainCaption[] = "Ostrel Self-Extractor";
const char HeaderCorruptText[] =
    "Ostrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char NoResourceMemoryText[] = "no memory for resources";
const char UnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

static const char *const MessageTexts[52] = {
    /* 0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /* 1 */ "Please insert disk %d in drive %s.",
    /* 2 */ "",
    /* 3 */ "",
    /* 4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.",
    /* 5 */ "No password specified",
    /* 6 */ "Incorrect password specified",
    /* 7 */ "NOAUTO",
    /* 8 */ "Setup",
    /* 9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "Error changing to \"Unzip To\" folder",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "When &done unzipping open: ",
    /* 26 */ "",
    /* 27 */ "Ostrel not found on your system.\n\n"
             "Ostrel is the full archiver that goes with this self-extractor: it opens, "
             "tests, creates and updates Zip files. Evaluation versions can be had from "
             "the publisher of the program that made this file.",
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ "Invalid file name %s - unzip operation cancelled.",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */ "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
             "folder specified in the \"Unzip To Folder\" field. This folder will be created if it "
             "does not exist.\n\nYou can also unzip this file with a standard zip utility like "
             "Ostrel or PKUNZIP.",
    /* 39 */ "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again.",
    /* 40 */ "",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "This self-extracting Zip file was created by\nOstrel mksfx, the building tool of the\n"
             "Ostrel Self-Extractor.",
    /* 44 */ "",
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Cannot use command file %s\nWindows does not have a program associated to run with it.",
    /* 47 */ "",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Ostrel Self-Extractor cannot "
             "process this\nZip file.",
    /* 51 */ "this self-extractor file",
};

const char *GetMessageText(int id) {
  // The main dialog template arrives with the compressed built-in table.
  if (id < 0 || id >= 52) return "";
  return MessageTexts[id];
}
