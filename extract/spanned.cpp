// Spanned sets.
//
// Reading a set disk by disk is not built yet: an image that says it is
// spanned cannot find its disk files, which is what the header-corrupt
// report says of a disk file that cannot be opened.
#include "extract/spanned.h"

#include "extract/abort.h"

uint32_t CurrentDisk;

void PromptForDisk(uint32_t number, bool exe) {
  (void)number;
  (void)exe;
  ReportHeaderCorrupt();
}
