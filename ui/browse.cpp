// The Browse button.
//
// The picker's entry points are bound by name at start-up rather than
// imported, so that a shell without them costs only the button.  The
// identifier list the picker returns belongs to the shell's task allocator
// and goes back to it; the allocator is held only for one press.
#include "ui/browse.h"

#include "common/state.h"
#include "platform/platform.h"
#include "resources/messages.h"
#include "ui/status.h"

void BrowseForUnzipFolder(HWND dialog) {
  ShellAllocator *allocator;
  if (((ShellGetMallocEntry)ShellGetMalloc)(&allocator) != 0) return;
  static char displayName[PATH_SIZE];
  // No root (the desktop) and no callback, so the picker does not start at
  // the folder in the field; only file-system folders can be chosen.
  ShellBrowseInfo info = {dialog, nullptr, displayName, GetMessageText(MSG_BROWSE_TITLE),
                          BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS, nullptr, 0, 0};
  void *list = ((ShellBrowseForFolderEntry)ShellBrowseForFolder)(&info);
  if (list) {
    // An item without a file-system path leaves the field as it was; the
    // next Unzip reads the field back over whatever the conversion left.
    if (((ShellGetPathFromIDListEntry)ShellGetPathFromIDList)(list, UnzipFolder))
      Plat.SetDlgItemText(dialog, IDC_FOLDER, UnzipFolder);
    allocator->methods->free(allocator, list);
  }
  allocator->methods->release(allocator);
}
