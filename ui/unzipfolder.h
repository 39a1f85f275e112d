// The unzip folder the dialog and unattended runs start from, and the
// folders none of them accepts.
#ifndef OSTREL_UI_UNZIPFOLDER_H
#define OSTREL_UI_UNZIPFOLDER_H

// The default unzip folder: TMP, TEMP or the Windows folder's TEMP (made
// when missing), the first that is set, fits and holds no unsupported
// character; false when none does, with folder left as it was.
bool DefaultUnzipFolder(char *folder);
// True for a text the system cannot use as a folder: a double-byte
// character with a separator byte, or a lead byte at its end.
bool HasUnsupportedChars(const char *text);

#endif
