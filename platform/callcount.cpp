// Counting the calls made of the platform: each counted entry of the table
// is swapped for a wrapper of its own type that counts and calls the entry
// it replaced.
#include "platform/callcount.h"

#include <stddef.h>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

template <size_t Offset, typename F>
struct Counted;

template <size_t Offset, typename R, typename... A>
struct Counted<Offset, R (*)(A...)> {
  static R (*real)(A...);
  static uint32_t count;
  static R Call(A... args) {
    count++;
    return real(args...);
  }
};
template <size_t Offset, typename R, typename... A>
R (*Counted<Offset, R (*)(A...)>::real)(A...);
template <size_t Offset, typename R, typename... A>
uint32_t Counted<Offset, R (*)(A...)>::count;

// The entries a run can reach: files, names and folders, times, the user and
// the painting the run causes.  Start-up only entries are not counted.
#define COUNTED_ENTRIES(X)                                                                     \
  X(OpenRead) X(CreateWrite) X(Read) X(Write) X(Seek) X(Close) X(FindFile) X(CreateFolder)     \
  X(SetCurrentFolder) X(GetCurrentFolder) X(DriveType) X(VolumeLabel) X(DosToFileTime)         \
  X(LocalToUtc) X(SetFileTimes) X(Alloc) X(Free) X(CreateFont) X(DeleteFont) X(MessageBox)     \
  X(PeekMessage) X(TranslateMessage) X(DispatchMessage) X(GetParent) X(SetCursor)              \
  X(GetDlgItem) X(SetDlgItemText) X(SendMessage) X(InvalidateRect) X(UpdateWindow)             \
  X(PostMessage) X(SetWindowText) X(SetTimer) X(KillTimer) X(ShowWindow) X(GetWindowWord)      \
  X(SetWindowWord) X(DefWindowProc) X(BeginPaint) X(EndPaint) X(GetClientRect)                 \
  X(DisplayPixelsPerInchY) X(SelectObject) X(GetSysColor) X(SetTextColor) X(SetBkColor)        \
  X(SetTextAlign) X(GetTextExtent) X(ExtTextOut) X(ReadNamedStream) X(WriteNamedStream)

#define COUNTED(entry) Counted<offsetof(PlatformTable, entry), decltype(PlatformTable::entry)>

}  // namespace

#define COUNTER(entry) {#entry, &COUNTED(entry)::count},
const CallCounter CallCounters[] = {COUNTED_ENTRIES(COUNTER){nullptr, nullptr}};

void StartCallCounting() {
#define WRAP(entry)                       \
  COUNTED(entry)::count = 0;              \
  COUNTED(entry)::real = Plat.entry;      \
  Plat.entry = COUNTED(entry)::Call;
  COUNTED_ENTRIES(WRAP)
}

void StopCallCounting() {
#define UNWRAP(entry) Plat.entry = COUNTED(entry)::real;
  COUNTED_ENTRIES(UNWRAP)
}

uint32_t CallCount(const char *entry) {
  for (const CallCounter *c = CallCounters; c->entry; c++)
    if (TextLength(c->entry) == TextLength(entry) && BytesEqual(c->entry, entry, TextLength(entry)))
      return *c->count;
  return 0;
}
