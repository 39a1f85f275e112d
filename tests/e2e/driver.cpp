// The scripted user of the end-to-end tests under Wine: starts a program,
// finds each message box it shows, reports it, answers it, and reports the
// program's exit code.
//
//   driver.exe [--answer WORD]... [--folder TEXT] [--overwrite] [--unzip]...
//              [--password TEXT | --password-cancel]...
//              [--timeout SECONDS] -- PROGRAM [ARGS...]
//
// The main dialog, when it comes, is worked like sfxrun's scripted user
// does: what it shows first is printed ("TITLE <text>", "INTRO <text>",
// "FOLDER <text>", "OVERWRITE <0 or 1>"), --folder types the folder,
// --overwrite checks the overwrite box, each --unzip presses Unzip and
// waits for the run to finish (--click-during-run clicks on the dialog while
// the first run goes on: the click is posted right behind the press, so the
// run finds it at its first look at the queue however fast it is); before the first Unzip, --browse-cancel and
// --browse-ok press Browse and cancel the shell's folder picker or press its
// OK ("PICKER <caption> | <its title text>", then the folder field as
// "FOLDER <text>"), and --run-archiver presses "Run Ostrel"; then the final
// status line is printed as
// "STATUS <text>" and the Meter's range and position as "METER <r> <p>", and
// the user presses Close.
//
// Each box is printed as one line,
//   BOX <style in hex> <caption> | <text, line feeds written as \n>
// with the style read back from the box: its buttons, its default button,
// and MB_ICONMASK (F0) when it shows an icon (which icon cannot be read from
// another process).  sfxrun prints the same line with the exact icon and
// MB_TASKMODAL, which a box does not show; the tests compare the two with
// that in mind.  Boxes are answered from the --answer words in order
// (ok, cancel, yes, no, abort, retry, ignore), else with their default
// button.  The password dialog (the one with the password edit) is printed
// as "PASSWORD <title>" and answered from the --password and
// --password-cancel options in order, as sfxrun does: the text typed and OK
// pressed, or Cancel; with none left, Cancel.  With --pause-at-box the
// driver reads a line from its input after printing each box and before
// answering it, so that a test can act as the person would while the box is
// up (change a disk, say).  The last line is "EXIT <code>", or "TIMEOUT"
// when the program neither ends nor shows a box in time.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/answer_words.h"

namespace {

const int IDC_FOLDER = 106, IDC_OVERWRITE = 102, IDC_STATUS = 109, IDC_PASSWORD = 402,
          IDC_BROWSE = 115, IDC_RUN_ARCHIVER = 113;

// The program's visible dialogs: message boxes, the main dialog (the one
// with the folder field), the password dialog (the one with its edit) and
// the shell's folder picker (the one with a tree).
struct Found {
  DWORD process;
  HWND box;
  HWND main;
  HWND password;
  HWND picker;
};

BOOL CALLBACK FindTree(HWND child, LPARAM param) {
  char cls[64];
  if (GetClassNameA(child, cls, sizeof cls) && _stricmp(cls, "SysTreeView32") == 0) {
    *(bool *)param = true;
    return FALSE;
  }
  return TRUE;
}

bool HasTree(HWND window) {
  bool tree = false;
  EnumChildWindows(window, FindTree, (LPARAM)&tree);
  return tree;
}

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  Found *found = (Found *)param;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[64];
  if (pid == found->process && IsWindowVisible(window) &&
      GetClassNameA(window, cls, sizeof cls) && strcmp(cls, "#32770") == 0) {
    if (GetDlgItem(window, IDC_FOLDER)) found->main = window;
    else if (GetDlgItem(window, IDC_PASSWORD)) found->password = window;
    else if (HasTree(window)) found->picker = window;
    else if (!found->box) found->box = window;
  }
  return TRUE;
}

// A control's text, asked of the control itself (another process's edit
// keeps its text where GetWindowText does not look).
std::string TextOf(HWND window) {
  char text[1024] = "";
  DWORD_PTR got = 0;
  if (window)
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &got);
  return text;
}

struct Button {
  int id;
  bool isDefault;
};

struct BoxInfo {
  std::vector<Button> buttons;
  std::string text;
  HICON icon = nullptr;
};

BOOL CALLBACK ReadChild(HWND child, LPARAM param) {
  BoxInfo *info = (BoxInfo *)param;
  char cls[64];
  GetClassNameA(child, cls, sizeof cls);
  LONG style = GetWindowLongA(child, GWL_STYLE);
  if (_stricmp(cls, "Button") == 0 && (style & WS_VISIBLE)) {
    info->buttons.push_back(Button{GetDlgCtrlID(child), (style & 0xF) == BS_DEFPUSHBUTTON});
  } else if (_stricmp(cls, "Static") == 0) {
    if ((style & 0x1F) == SS_ICON) {
      info->icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
      if (!(style & WS_VISIBLE)) info->icon = nullptr;
    } else {
      char text[2048];
      GetWindowTextA(child, text, sizeof text);
      if (text[0]) info->text = text;
    }
  }
  return TRUE;
}

UINT StyleOf(const BoxInfo &info) {
  std::vector<int> ids;
  for (const Button &b : info.buttons) ids.push_back(b.id);
  auto has = [&](int id) {
    for (int x : ids)
      if (x == id) return true;
    return false;
  };
  UINT type = MB_OK;
  if (has(IDABORT)) type = MB_ABORTRETRYIGNORE;
  else if (has(IDYES) && has(IDCANCEL)) type = MB_YESNOCANCEL;
  else if (has(IDYES)) type = MB_YESNO;
  else if (has(IDRETRY)) type = MB_RETRYCANCEL;
  else if (has(IDCANCEL)) type = MB_OKCANCEL;
  UINT icon = 0;
  // Which icon a box shows cannot be read from another process (its icon
  // handle is the box's own); that it shows one can.
  if (info.icon) icon = MB_ICONMASK;
  UINT def = 0;
  for (size_t i = 0; i < info.buttons.size(); i++)
    if (info.buttons[i].isDefault) def = (UINT)i << 8;
  return type | icon | def;
}


}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> answers;
  std::vector<std::pair<bool, std::string>> passwords;  // OK with the text, or Cancel
  double timeout = 20;
  std::string folder;
  bool setFolder = false, overwrite = false, abortRun = false, pauseAtBox = false,
       runArchiver = false;
  std::vector<int> browses;  // the picker's button to press: IDOK or IDCANCEL
  int unzips = 0;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--answer" && i + 1 < argc) answers.push_back(argv[++i]);
    else if (a == "--timeout" && i + 1 < argc) timeout = atof(argv[++i]);
    else if (a == "--folder" && i + 1 < argc) { folder = argv[++i]; setFolder = true; }
    else if (a == "--overwrite") overwrite = true;
    else if (a == "--unzip") unzips++;
    else if (a == "--click-during-run") abortRun = true;
    else if (a == "--pause-at-box") pauseAtBox = true;
    else if (a == "--password" && i + 1 < argc) passwords.push_back({true, argv[++i]});
    else if (a == "--password-cancel") passwords.push_back({false, ""});
    else if (a == "--browse-cancel") browses.push_back(IDCANCEL);
    else if (a == "--browse-ok") browses.push_back(IDOK);
    else if (a == "--run-archiver") runArchiver = true;
    else if (a == "--") { i++; break; }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: driver [--answer WORD]... [--timeout S] -- PROGRAM [ARGS...]\n");
    return 64;
  }
  // The command line as Windows passes it: the program quoted, the words
  // after it as given.
  std::string line = std::string("\"") + argv[i] + "\"";
  for (int k = i + 1; k < argc; k++) line += std::string(" ") + argv[k];
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(argv[i], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("START FAILED %lu\n", GetLastError());
    return 1;
  }
  size_t next = 0, nextPassword = 0;
  DWORD idleSince = GetTickCount();
  HWND lastBox = nullptr, dialog = nullptr, lastPassword = nullptr, lastPicker = nullptr;
  bool running = false, boxSinceClick = false, closed = false, browsing = false;
  for (;;) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    Found found{pi.dwProcessId, nullptr, nullptr, nullptr, nullptr};
    EnumWindows(FindBox, (LPARAM)&found);
    if (found.password && found.password != lastPassword && !found.box) {
      Sleep(100);  // let it finish initialising
      printf("PASSWORD %s\n", TextOf(found.password).c_str());
      fflush(stdout);
      bool ok = false;
      if (nextPassword < passwords.size()) {
        ok = passwords[nextPassword].first;
        if (ok) SetWindowTextA(GetDlgItem(found.password, IDC_PASSWORD),
                               passwords[nextPassword].second.c_str());
        nextPassword++;
      }
      int id = ok ? IDOK : IDCANCEL;
      PostMessageA(found.password, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   (LPARAM)GetDlgItem(found.password, id));
      lastPassword = found.password;
      boxSinceClick = true;
      idleSince = GetTickCount();
      continue;
    }
    if (!found.password) lastPassword = nullptr;
    if (found.picker && found.picker != lastPicker) {
      Sleep(500);  // let it fill its tree
      BoxInfo info;
      EnumChildWindows(found.picker, ReadChild, (LPARAM)&info);
      printf("PICKER %s | %s\n", TextOf(found.picker).c_str(), info.text.c_str());
      fflush(stdout);
      int button = browses.empty() ? IDCANCEL : browses.front();
      PostMessageA(found.picker, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   (LPARAM)GetDlgItem(found.picker, button));
      lastPicker = found.picker;
      idleSince = GetTickCount();
      continue;
    }
    if (browsing && lastPicker && !found.picker) {
      // The picker is gone; the field shows what it left.
      Sleep(200);
      printf("FOLDER %s\n", TextOf(GetDlgItem(dialog, IDC_FOLDER)).c_str());
      fflush(stdout);
      browsing = false;
      browses.erase(browses.begin());
      lastPicker = nullptr;
      idleSince = GetTickCount();
    }
    if (found.box && found.box != lastBox) {
      Sleep(100);  // let the box finish building itself
      BoxInfo info;
      EnumChildWindows(found.box, ReadChild, (LPARAM)&info);
      std::string shown;
      for (char c : info.text) {
        if (c == '\r') continue;
        if (c == '\n') shown += "\\n";
        else shown += c;
      }
      printf("BOX %x %s | %s\n", StyleOf(info), TextOf(found.box).c_str(), shown.c_str());
      fflush(stdout);
      char go[16];
      if (pauseAtBox && !fgets(go, sizeof go, stdin)) pauseAtBox = false;
      int answer = next < answers.size() ? AnswerOfWord(answers[next++].c_str()) : 0;
      HWND button = nullptr;
      if (answer) button = GetDlgItem(found.box, answer);
      if (!button)
        for (const Button &b : info.buttons)
          if (b.isDefault) button = GetDlgItem(found.box, b.id);
      if (!button && !info.buttons.empty()) button = GetDlgItem(found.box, info.buttons[0].id);
      PostMessageA(found.box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                   (LPARAM)button);
      lastBox = found.box;
      boxSinceClick = true;
      idleSince = GetTickCount();
      continue;
    }
    if (found.main && !found.box && !found.password) {
      if (found.main != dialog) {
        dialog = found.main;
        Sleep(200);  // let it initialise
        printf("TITLE %s\n", TextOf(dialog).c_str());
        printf("INTRO %s\n", TextOf(GetDlgItem(dialog, 101)).c_str());
        printf("FOLDER %s\n", TextOf(GetDlgItem(dialog, IDC_FOLDER)).c_str());
        printf("OVERWRITE %d\n", (int)SendMessageA(GetDlgItem(dialog, IDC_OVERWRITE), BM_GETCHECK, 0, 0));
        if (setFolder) SetWindowTextA(GetDlgItem(dialog, IDC_FOLDER), folder.c_str());
        if (overwrite) SendMessageA(GetDlgItem(dialog, IDC_OVERWRITE), BM_SETCHECK, BST_CHECKED, 0);
        idleSince = GetTickCount();
      }
      HWND unzip = GetDlgItem(dialog, IDOK);
      bool ready = IsWindowEnabled(unzip);
      // A press of Unzip has ended when its last box is answered and the
      // button is enabled again.
      if (running && ready && boxSinceClick) running = false;
      if (browsing || found.picker) {
        // The picker is on its way or up.
      } else if (!running && ready && !browses.empty()) {
        browsing = true;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, IDC_BROWSE));
        idleSince = GetTickCount();
      } else if (!running && ready && runArchiver) {
        // Done when its box is answered; a started archiver ends the program.
        runArchiver = false;
        running = true;
        boxSinceClick = false;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_RUN_ARCHIVER, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, IDC_RUN_ARCHIVER));
        idleSince = GetTickCount();
      } else if (!running && ready && unzips > 0) {
        unzips--;
        running = true;
        boxSinceClick = false;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)unzip);
        if (abortRun) {
          // A click on the dialog while the run goes on.
          abortRun = false;
          PostMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        }
        idleSince = GetTickCount();
      } else if (!running && ready && !closed) {
        printf("STATUS %s\n", TextOf(GetDlgItem(dialog, IDC_STATUS)).c_str());
        HWND meter = GetDlgItem(dialog, 201);
        printf("METER %ld %ld\n", (long)SendMessageA(meter, WM_USER + 1, 0, 0),
               (long)SendMessageA(meter, WM_USER + 3, 0, 0));
        closed = true;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, IDCANCEL));
      }
    }
    if (GetTickCount() - idleSince > timeout * 1000) {
      printf("TIMEOUT\n");
      TerminateProcess(pi.hProcess, 99);
      return 2;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  printf("EXIT %lu\n", code);
  return 0;
}
