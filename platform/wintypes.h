// The Windows names that the system's logic is written in.
//
// On Windows this is the system's own <windows.h>.  On the host it is our
// stand-in: the handful of types, message numbers, message box styles and
// answers that the logic above the platform layer uses, with the values that
// Windows gives them, so that the same source compiles unchanged for the host,
// x86-64 and i686.  Nothing here does anything; the operations are in
// platform.h.
#ifndef OSTREL_PLATFORM_WINTYPES_H
#define OSTREL_PLATFORM_WINTYPES_H

#include <stdint.h>
#include <stddef.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The system's help cursor shares its name with the Help button of our main
// dialog; the cursor is never used, the button id is.
#undef IDC_HELP
#else

typedef struct HostWindow *HWND;
typedef struct HostInstance *HINSTANCE;
typedef struct HostCursor *HCURSOR;
typedef struct HostFont *HFONT;
typedef struct HostModule *HMODULE;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;
typedef struct HostDc *HDC;
typedef void *HGDIOBJ;
typedef uint32_t COLORREF;
typedef uintptr_t UINT_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
#define TRUE 1
#define FALSE 0
#define CALLBACK
#define WINAPI

struct RECT {
  long left, top, right, bottom;
};

struct SIZE {
  long cx, cy;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct POINT {
  long x, y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Message box styles and answers.
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_TASKMODAL = 0x2000,
  MB_TYPEMASK = 0xF,
  MB_ICONMASK = 0xF0,
  MB_DEFMASK = 0xF00,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// Window messages that the logic names.
enum : UINT {
  WM_SETCURSOR = 0x20,
  WM_VKEYTOITEM = 0x2E,
  WM_NCMOUSEMOVE = 0xA0,
  WM_NCLBUTTONDOWN = 0xA1,
  WM_NCLBUTTONDBLCLK = 0xA3,
  WM_KEYDOWN = 0x100,
  WM_CHAR = 0x102,
  WM_CREATE = 0x1,
  WM_DESTROY = 0x2,
  WM_PAINT = 0xF,
  WM_CLOSE = 0x10,
  WM_SETFONT = 0x30,
  WM_GETDLGCODE = 0x87,
  WM_INITDIALOG = 0x110,
  WM_COMMAND = 0x111,
  WM_TIMER = 0x113,
  WM_MOUSEMOVE = 0x200,
  WM_LBUTTONDOWN = 0x201,
  WM_LBUTTONDBLCLK = 0x203,
  WM_USER = 0x400,
};

// GetDriveType answers.
enum : UINT {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// Dialog, button and edit messages and styles.
enum : UINT {
  DM_SETDEFID = WM_USER + 1,
  BM_GETCHECK = 0xF0,
  BM_SETCHECK = 0xF1,
  BM_SETSTYLE = 0xF4,
  BM_CLICK = 0xF5,
  EM_LIMITTEXT = 0xC5,
  BS_PUSHBUTTON = 0,
  BS_DEFPUSHBUTTON = 1,
  BST_UNCHECKED = 0,
  BST_CHECKED = 1,
  DLGC_STATIC = 0x100,
  CS_VREDRAW = 0x1,
  CS_HREDRAW = 0x2,
};

enum : int { SW_HIDE = 0, SW_SHOW = 5, SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
enum : UINT { SWP_NOSIZE = 0x1, SWP_NOACTIVATE = 0x10 };

// Drawing.
enum : int { COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, LOGPIXELSY = 90 };
enum : UINT { TA_TOP = 0, TA_CENTER = 6, ETO_OPAQUE = 2, ETO_CLIPPED = 4 };

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000

#endif  // _WIN32

#endif
