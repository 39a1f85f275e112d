// The host backend's user: message boxes answered by a script, and a small
// in-process window layer (windows with a parent, an id, a text and a
// procedure; one thread message queue) for the logic that services windows.
#include <deque>
#include <string>
#include <vector>

#include "platform/host/host.h"

struct HostWindow {
  HWND parent;
  int id;
  std::string text;
  HostWindowProc proc;
  std::vector<HWND> children;
};

namespace {

std::deque<int> Answers;
std::vector<HostBox> Boxes;
FILE *BoxEcho;
std::deque<MSG> Queue;
HCURSOR Cursor;
HostCursor *const Cursors[2] = {(HostCursor *)1, (HostCursor *)2};

bool HasButton(UINT style, int answer) {
  switch (style & MB_TYPEMASK) {
    case MB_OK:
      return answer == IDOK;
    case MB_OKCANCEL:
      return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
      return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
      return answer == IDRETRY || answer == IDCANCEL;
  }
  return false;
}

int DefaultButton(UINT style) {
  static const int buttons[6][3] = {
      {IDOK, IDOK, IDOK},         {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},    {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  UINT type = style & MB_TYPEMASK;
  if (type > 5) type = 0;
  UINT which = (style & MB_DEFMASK) >> 8;
  if (which > 2) which = 0;
  return buttons[type][which];
}

}  // namespace

int HostMessageBox(HWND, const char *text, const char *caption, UINT style) {
  int answer = DefaultButton(style);
  if (!Answers.empty()) {
    int scripted = Answers.front();
    Answers.pop_front();
    if (HasButton(style, scripted)) answer = scripted;
  }
  Boxes.push_back(HostBox{style, caption ? caption : "", text ? text : "", answer});
  if (BoxEcho) {
    std::string shown;
    for (const char *p = text; p && *p; p++) {
      if (*p == '\n') shown += "\\n";
      else shown += *p;
    }
    fprintf(BoxEcho, "BOX %x %s | %s\n", style, caption ? caption : "", shown.c_str());
    fflush(BoxEcho);
  }
  return answer;
}

bool HostPeekMessage(MSG *msg) {
  if (Queue.empty()) return false;
  *msg = Queue.front();
  Queue.pop_front();
  return true;
}

void HostTranslateMessage(const MSG *) {}

void HostDispatchMessage(const MSG *msg) {
  if (msg->hwnd && msg->hwnd->proc) msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

HWND HostGetParent(HWND window) { return window ? window->parent : nullptr; }

HCURSOR HostLoadCursor(int which) { return Cursors[which == CURSOR_WAIT ? 1 : 0]; }

void HostSetCursor(HCURSOR cursor) { Cursor = cursor; }

HWND HostGetDlgItem(HWND dialog, int id) {
  if (!dialog) return nullptr;
  for (HWND child : dialog->children)
    if (child->id == id) return child;
  return nullptr;
}

void HostSetDlgItemText(HWND dialog, int id, const char *text) {
  HWND item = HostGetDlgItem(dialog, id);
  if (item) item->text = text;
}

LRESULT HostSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window || !window->proc) return 0;
  return window->proc(window, message, wParam, lParam);
}

void HostInvalidateRect(HWND, bool) {}
void HostUpdateWindow(HWND) {}

void HostQueueAnswer(int answer) { Answers.push_back(answer); }

void HostClearUser() {
  Answers.clear();
  Boxes.clear();
  Queue.clear();
  Cursor = nullptr;
}

const std::vector<HostBox> &HostBoxes() { return Boxes; }
void HostSetBoxEcho(FILE *stream) { BoxEcho = stream; }
HCURSOR HostCurrentCursor() { return Cursor; }

HWND HostCreateWindow(HWND parent, int id, HostWindowProc proc) {
  HWND window = new HostWindow{parent, id, std::string(), proc, {}};
  if (parent) parent->children.push_back(window);
  return window;
}

void HostDestroyWindow(HWND window) {
  if (!window) return;
  while (!window->children.empty()) {
    HWND child = window->children.back();
    child->parent = nullptr;
    window->children.pop_back();
    HostDestroyWindow(child);
  }
  if (window->parent) {
    std::vector<HWND> &siblings = window->parent->children;
    for (size_t i = 0; i < siblings.size(); i++)
      if (siblings[i] == window) siblings.erase(siblings.begin() + (long)i);
  }
  delete window;
}

void HostPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  Queue.push_back(msg);
}

size_t HostQueuedMessages() { return Queue.size(); }
