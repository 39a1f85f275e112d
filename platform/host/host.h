// Controls of the host backend, for sfxrun and the tests: the machine the
// host stands in for (drives, Windows folder, version, code page, module
// path, command line) and the scripted user who answers message boxes.
#ifndef OSTREL_PLATFORM_HOST_HOST_H
#define OSTREL_PLATFORM_HOST_HOST_H

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// Drives.  Each letter maps to a folder of the host, as Wine's dosdevices
// do; Z: maps to "/" until changed, so a POSIX absolute path is also a
// root-relative Windows path.  A drive's volume label is the first line of
// the file `.windows-label` in its root folder.
void HostResetMachine();
// The host's own table, as it was before any test replaced an entry.
const PlatformTable &HostTable();
void HostMapDrive(char letter, const char *folder, UINT type = DRIVE_FIXED);
void HostUnmapDrive(char letter);
// The host path that a Windows path names; false for an unmapped drive or a
// network path.
bool HostResolvePath(const char *windowsPath, std::string *hostPath);
// The Windows path of a host path, on the drive whose folder holds it.
bool HostWindowsPathOf(const char *hostPath, std::string *windowsPath);
// Opens a host file to read when it is a regular file, else -1: a folder, a
// FIFO or a device is never opened to read, as if it were missing.
int HostOpenRegularFile(const char *hostPath);

void HostSetModulePath(const char *windowsPath);
void HostSetCommandLine(const char *line);
void HostSetVersion(uint32_t version);
void HostSetCodePage(UINT codePage);
// The form of the table's texts: UTF-8 as on the NT family, whose wide calls
// the Win32 backend uses, or (the default) bytes of the code page as on the
// 95 family.  A reset of the machine keeps it.
void HostSetTextIsUtf8(bool utf8);
void HostSetWindowsFolder(const char *windowsPath);
// The registry under HKEY_CLASSES_ROOT, the Shift key, and the requests to
// start programs, none of which starts anything.  Each request is recorded
// as a line: "EXEC <command line>", "SHELL <verb> <file> <params>" or
// "FINDEXEC <file> <folder>", with "-" for an absent verb, empty parameters
// or an empty folder.  FindExecutable answers 2 for a missing file, success
// for a program (.exe, .com, .bat, .cmd) and for a document whose extension
// is a key of the registry, else 31 (no association).
void HostSetClassesRootValue(const char *key, const char *value);
void HostSetShiftKey(bool down);
const std::vector<std::string> &HostStartedPrograms();
void HostSetStartEcho(FILE *stream);
// Each started program ends with this exit code (0 until set); waiting for
// it is recorded as "WAIT <code>".  Processes given out and not yet let go.
void HostSetProcessExitCode(int code);
int HostProcessesHeld();
// The console the program was started from: none until set.
void HostSetConsole(FILE *stream);

// The shell's folder picker: Shell32 and its three entry points are bound
// unless HostBindShell(false).  Each showing takes the next queued answer (a
// Windows path, "" for an item without a file-system path) or cancels.
struct HostPicker {
  HWND owner;
  bool root, hasCallback;  // both false as the system shows it
  std::string title;
  UINT flags;
  bool shown;
};
void HostBindShell(bool bound);
void HostQueuePicked(const char *windowsPath);
void HostQueuePickerCancel();
const HostPicker &HostLastPicker();
// Identifier lists not yet freed plus allocator references not released.
int HostShellObjectsHeld();

// The scripted user.  Each message box is logged; it is answered with the
// next queued answer when that is one of its buttons, else with its default
// button.  With an echo stream set, each box is also printed as one line:
// BOX <style in hex> <caption> | <text, line feeds written as \n>
struct HostBox {
  UINT style;
  std::string caption;
  std::string text;
  int answer;
};
void HostQueueAnswer(int answer);
void HostClearUser();
const std::vector<HostBox> &HostBoxes();
void HostSetBoxEcho(FILE *stream);
// Called with each box's text while the box is up, before it is answered:
// what the person does then (such as changing the disk in a drive).  It
// returns the answer the person gives when no scripted one is left, or 0
// for the box's default button.
void HostSetBoxHook(int (*hook)(const char *text));
HCURSOR HostCurrentCursor();

// The window layer: a window with a parent, a control id and a procedure
// (which may be none), and the thread's message queue.
typedef LRESULT (*HostWindowProc)(HWND, UINT, WPARAM, LPARAM);
HWND HostCreateWindow(HWND parent, int id, HostWindowProc proc);
void HostDestroyWindow(HWND window);
void HostPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
size_t HostQueuedMessages();

// The user's actions in a running dialog, taken in order whenever its
// queue is empty.  When they are done the user closes the dialog (unless
// told not to).
struct HostAction {
  enum Kind { TYPE, CHECK, CLICK, WAIT, CALL } kind;
  int id;
  std::string text;
  UINT state;                    // CHECK: the state; WAIT: milliseconds
  void (*call)(HWND dialog);     // CALL: a look at the dialog, for tests
};
void HostScript(const HostAction &action);
// Steps for a dialog shown over another dialog (the password dialog over the
// main one), taken in order by each such dialog; when none are left, the
// user closes that dialog.
void HostScriptNested(const HostAction &action);
// The control with the focus: a dialog whose WM_INITDIALOG returns TRUE
// gives it to its first visible, enabled tab stop.
HWND HostFocus();
void HostCloseWhenDone(bool close);

// The clock of the timers: it moves only when told to, or by a fixed step
// at every look at the message queue (as a run's polls do).
void HostAdvanceClock(uint32_t milliseconds);
void HostSetClockStepPerPoll(uint32_t milliseconds);
// How long the user takes to answer a message box, on that clock.
void HostSetBoxDelay(uint32_t milliseconds);
size_t HostTimerCount();

// Painting is recorded, one entry per text drawn.
struct HostPaint {
  HWND window;
  int x, y;
  UINT options;
  RECT rect;
  std::string text;
  COLORREF textColor, backColor;
  UINT align;
  HGDIOBJ font;
};
const std::vector<HostPaint> &HostPainted();
void HostClearPainted();

// What a window shows.  With a text echo set, a dialog's title is printed as
// "TITLE <text>" and every non-empty text of the status line (control 109)
// as "STATUS <text>".
void HostSetTextEcho(FILE *stream);
bool HostWindowVisible(HWND window);
bool HostWindowEnabled(HWND window);
std::string HostWindowText(HWND window);
uint32_t HostWindowStyle(HWND window);
RECT HostWindowRect(HWND window);
int HostDialogDefaultId(HWND dialog);
uint32_t HostEditLimit(HWND window);

#endif
