// The platform layer: every operation the system asks of Windows.
//
// The logic above this layer never calls Windows or POSIX itself; it calls the
// entries of one table, `Plat`.  Two backends fill it: platform/win32 with the
// real Win32 API, and platform/host with our own stand-in on POSIX (Windows
// paths mapped onto the file system, a scripted user for message boxes).
// Because every call goes through the table, a test can replace one entry,
// for instance to make the Nth read or write fail, and put it back after.
//
// Conventions of the entries, which both backends keep:
// - Texts are NUL-terminated, in one form for the whole run, which
//   TextIsUtf8 tells: UTF-8 on the NT family, whose wide calls take any name
//   and long paths, else bytes of the active ANSI code page (Windows 95, 98
//   and Me).  Paths may use "\" or "/".
// - Buffer-filling entries take the buffer size and never write past it; they
//   return the length written (without the NUL), 0 on failure, or a length of
//   at least the size when the text does not fit (the buffer then holds no
//   usable text).
// - File reads and writes return the count moved, or -1 on failure; a seek
//   returns the position reached, or 0xFFFFFFFF on failure.
#ifndef OSTREL_PLATFORM_PLATFORM_H
#define OSTREL_PLATFORM_PLATFORM_H

#include "platform/wintypes.h"

typedef intptr_t PlatFile;
#define NO_FILE ((PlatFile)-1)
#define SEEK_FAILED 0xFFFFFFFFu

// Sharing modes for opening a file to read.
enum { SHARE_DENY_WRITE = 0, SHARE_DENY_NONE = 1 };
// Origins of a seek.
enum { FROM_START = 0, FROM_CURRENT = 1, FROM_END = 2 };

// Well-known cursors.
enum { CURSOR_ARROW = 0, CURSOR_WAIT = 1 };

// A font as CreateFont takes it.
struct FontDescription {
  int height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
      pitchAndFamily;
  const char *face;
};

// The shell's folder picker is not in the table: start-up binds its three
// entry points by name (LoadSystemLibrary and GetProc), so that a system
// without them still runs, only without Browse.  These are the layouts the
// entry points take; the allocator is the shell's COM task allocator, called
// through its own table of methods.
struct ShellBrowseInfo {  // the picker's description, field by field in order
  HWND owner;
  const void *root;   // none: the desktop
  char *displayName;  // at least 781 bytes (260 characters of UTF-8); the chosen item's name
  const char *title;
  UINT flags;
  void *callback;
  LPARAM param;
  int image;
};
enum : UINT { BIF_RETURNONLYFSDIRS = 0x1, BIF_RETURNFSANCESTORS = 0x8 };
struct ShellAllocator;
struct ShellAllocatorMethods {  // the allocator's methods in their COM order
  void *queryInterface;
  void *addRef;
  uint32_t(WINAPI *release)(ShellAllocator *self);
  void *alloc;
  void *realloc;
  void(WINAPI *free)(ShellAllocator *self, void *block);
  void *getSize;
  void *didAlloc;
  void *heapMinimize;
};
struct ShellAllocator {
  const ShellAllocatorMethods *methods;
};
typedef int32_t(WINAPI *ShellGetMallocEntry)(ShellAllocator **allocator);  // 0 on success
typedef void *(WINAPI *ShellBrowseForFolderEntry)(ShellBrowseInfo *info);   // none: cancelled
typedef BOOL(WINAPI *ShellGetPathFromIDListEntry)(const void *list, char *path);  // 781 bytes

// One entry of a folder, as a listing finds it.  A link (a symbolic link or
// a junction) is marked as such, whatever it points at.  A backend that
// lists in another form than the engine's texts (the wide API) joins the
// names itself; the name here then holds the name's ASCII characters as
// they are and every other character as "_", enough to judge it by.
struct FoundEntry {
  char name[261];
  bool isFolder;
  bool isLink;
};

struct PlatformTable {
  // Files.
  PlatFile (*OpenRead)(const char *path, int share);
  // Create or truncate, normal attributes; with `onlyNew`, create only, and
  // fail where anything of the name exists.  `size` is the length the file
  // is expected to reach, a hint only: a backend may reserve room for it,
  // and the writes may end before it or run past it.
  PlatFile (*CreateWrite)(const char *path, uint32_t size, bool onlyNew);
  int32_t (*Read)(PlatFile file, void *buffer, uint32_t count);
  int32_t (*Write)(PlatFile file, const void *buffer, uint32_t count);
  uint32_t (*Seek)(PlatFile file, int32_t offset, int origin);
  // False when bytes a write reported as written did not reach the file.
  bool (*Close)(PlatFile file);
  // Named streams of a file (NTFS keeps them beside the file's data):
  // ReadNamedStream copies at most `size` bytes of stream `name` of the file
  // at `path` and returns the count, 0 when there is no such stream or the
  // file system keeps none; WriteNamedStream creates or replaces one, false
  // when it cannot.
  uint32_t (*ReadNamedStream)(const char *path, const char *name, void *buffer, uint32_t size);
  bool (*WriteNamedStream)(const char *path, const char *name, const void *data, uint32_t size);

  // Names and folders.
  // True when a file or folder of the name exists; sets *isFolder for a
  // folder; copies the long form of its last component into longName when
  // that is given and fits.
  bool (*FindFile)(const char *path, bool *isFolder, char *longName, uint32_t size);
  bool (*CreateFolder)(const char *path);
  bool (*SetCurrentFolder)(const char *path);
  uint32_t (*GetCurrentFolder)(char *buffer, uint32_t size);
  UINT (*DriveType)(const char *root);  // DRIVE_* of a root such as "C:\"
  bool (*VolumeLabel)(const char *root, char *buffer, uint32_t size);

  // Times.
  bool (*DosToFileTime)(uint16_t date, uint16_t time, FILETIME *result);
  bool (*LocalToUtc)(const FILETIME *local, FILETIME *utc);
  bool (*SetFileTimes)(PlatFile file, const FILETIME *time);  // creation, access, write

  // The process and the machine.
  uint32_t (*GetEnv)(const char *name, char *buffer, uint32_t size);
  uint32_t (*WindowsFolder)(char *buffer, uint32_t size);
  uint32_t (*ModulePath)(char *buffer, uint32_t size);
  const char *(*CommandLine)(void);
  uint32_t (*Version)(void);  // bit 31 set on the 95 family; low byte the major version
  UINT (*CodePage)(void);
  void (*SetErrorMode)(UINT mode);
  void *(*Alloc)(uint32_t size);  // zero-filled; 0 on failure
  void (*Free)(void *block);
  HMODULE (*LoadSystemLibrary)(const char *name);
  void *(*GetProc)(HMODULE module, const char *name);
  void (*FreeLibrary)(HMODULE module);
  void (*OemToAnsi)(char *text, uint32_t length);
  HFONT (*CreateFont)(const FontDescription *font);  // none on failure
  void (*DeleteFont)(HFONT font);
  bool (*IsDbcsLeadByte)(uint8_t byte);
  // UTF-8 text in the active ANSI code page, NUL-terminated.  With `exact`,
  // only where every character has a place of its own there (the bytes
  // read back as the same text: no look-alike stands in); without, as the
  // system's ANSI calls would make it, a character the page lacks as its
  // stand-in.  The length written; 0 when the text is empty, is not UTF-8,
  // cannot be exact, or does not fit.
  uint32_t (*UnicodeToAnsi)(const char *text, uint32_t length, char *buffer, uint32_t size,
                            bool exact);
  // Bytes of the active ANSI code page as UTF-8, NUL-terminated.  With
  // `exact`, only where each byte or pair is a character of the page (a
  // lead byte without its second is none); without, as the system's ANSI
  // calls would read them, stand-ins and all.  The length written; 0 when
  // the text is empty, cannot be exact, or does not fit.
  uint32_t (*AnsiToUnicode)(const char *text, uint32_t length, char *buffer, uint32_t size,
                            bool exact);
  // The form of every text of this table: true for UTF-8.
  bool (*TextIsUtf8)(void);

  // The user.
  int (*MessageBox)(HWND owner, const char *text, const char *caption, UINT style);
  bool (*PeekMessage)(MSG *msg);  // takes the next message off the thread's queue
  void (*TranslateMessage)(const MSG *msg);
  void (*DispatchMessage)(const MSG *msg);
  HWND (*GetParent)(HWND window);
  HCURSOR (*LoadCursor)(int which);
  void (*SetCursor)(HCURSOR cursor);
  HWND (*GetDlgItem)(HWND dialog, int id);
  void (*SetDlgItemText)(HWND dialog, int id, const char *text);
  LRESULT (*SendMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void (*InvalidateRect)(HWND window, bool erase);  // the whole client area
  void (*UpdateWindow)(HWND window);

  // Dialogs and windows.
  HINSTANCE (*Instance)(void);
  // Runs a modal dialog from an in-memory template; its result, or -1.
  INT_PTR (*RunDialog)(HINSTANCE instance, const void *dialogTemplate, HWND owner, DLGPROC proc,
                       LPARAM param);
  void (*EndDialog)(HWND dialog, INT_PTR result);
  void (*PostMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void (*SetWindowText)(HWND window, const char *text);
  uint32_t (*GetDlgItemText)(HWND dialog, int id, char *buffer, uint32_t size);
  UINT (*IsDlgButtonChecked)(HWND dialog, int id);
  void (*CheckDlgButton)(HWND dialog, int id, UINT state);
  void (*EnableWindow)(HWND window, bool enable);
  void (*ShowWindow)(HWND window, int command);
  void (*DestroyWindow)(HWND window);
  UINT_PTR (*SetTimer)(HWND window, UINT_PTR id, UINT milliseconds);  // 0 on failure
  void (*KillTimer)(HWND window, UINT_PTR id);
  void (*GetWindowRect)(HWND window, RECT *rect);
  int (*GetSystemMetrics)(int which);
  void (*MoveWindow)(HWND window, int x, int y);  // top of the order, size kept, not activated
  void (*SetForegroundWindow)(HWND window);
  void (*SetActiveWindow)(HWND window);
  HWND (*GetLastActivePopup)(HWND window);

  // A window class and its windows' extra words.
  bool (*RegisterClass)(const char *name, WNDPROC proc, HINSTANCE instance, UINT style,
                        int extraBytes);
  WORD (*GetWindowWord)(HWND window, int offset);
  void (*SetWindowWord)(HWND window, int offset, WORD value);
  LRESULT (*DefWindowProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Painting.
  HDC (*BeginPaint)(HWND window, PAINTSTRUCT *paint);
  void (*EndPaint)(HWND window, const PAINTSTRUCT *paint);
  void (*GetClientRect)(HWND window, RECT *rect);
  int (*DisplayPixelsPerInchY)(void);  // of a "DISPLAY" context made and deleted at once
  HGDIOBJ (*SelectObject)(HDC dc, HGDIOBJ object);
  COLORREF (*GetSysColor)(int index);
  void (*SetTextColor)(HDC dc, COLORREF color);
  void (*SetBkColor)(HDC dc, COLORREF color);
  void (*SetTextAlign)(HDC dc, UINT align);
  bool (*GetTextExtent)(HDC dc, const char *text, int length, SIZE *size);
  void (*ExtTextOut)(HDC dc, int x, int y, UINT options, const RECT *rect, const char *text,
                     int length);

  // Starting other programs.
  UINT (*WinExec)(const char *commandLine);  // shown normally; above 31 when started
  // The program associated with a document, into `result` of at least 781
  // bytes (260 characters of UTF-8); above 32 on success, 31 when none is
  // associated.
  uintptr_t (*FindExecutable)(const char *file, const char *folder, char *result);
  // Opens the file (or performs the verb on it) through the shell, shown
  // normally, without any box of the shell's own nor a second check of its
  // origin (the user started the image); above 32 on success.  A caller
  // that will wait gives `process`: it receives the started process, or
  // none when the shell handed the file to a program already running (or
  // the system cannot say); without it the program is let go.
  uintptr_t (*ShellExecute)(HWND owner, const char *verb, const char *file, const char *params,
                            void **process);
  // The default value of a key under HKEY_CLASSES_ROOT; false on failure or
  // when it does not fit.
  bool (*ReadClassesRootValue)(const char *key, char *buffer, uint32_t size);
  bool (*ShiftKeyDown)(void);

  // Waiting for started programs, the unattended run's report and its
  // temporary folder.
  // Lets go of a started process: with wait set, first waits for it to end,
  // and for every process it started where the system can tell them (the
  // shell's start put them in a job), and returns its own exit code (else 0).
  uint32_t (*FinishProcess)(void *process, bool wait);
  // Opens or creates a file to add lines to at its end; with no path, the
  // console the program was started from, where the system has a way to
  // reach it.  NO_FILE on failure.
  PlatFile (*OpenAppend)(const char *path);
  // Milliseconds since the system started: a seed for new names.
  uint32_t (*TickCount)(void);
  // Two words that nothing known before the call can foretell: a key for
  // one run's checks.
  void (*RandomKey)(uint32_t key[2]);
  void (*Sleep)(uint32_t milliseconds);
  // The next entry of a folder's listing ("." and ".." included or not, as
  // the system gives them): of the folder at `path`, or, with `within` (a
  // listing still going), of the folder that listing found last.  A link is
  // never listed through: its listing is empty.  The listing starts when
  // *search is none and ends, setting it to none, with the false that says
  // there is no more.
  bool (*ListFolder)(void **search, void *within, const char *path, FoundEntry *found);
  // Removes a file, a link, or an empty folder: the entry the listing
  // `within` found last, or without one the folder at `path`.  A read-only
  // attribute is cleared first, but never through a link: a link is
  // removed itself, and nothing it points at is touched.
  bool (*RemoveEntry)(void *within, const char *path);
};

extern PlatformTable Plat;

#endif
