// The integrity checks that start-up runs on the image file, and the
// reading of its header strings (the image's layout: common/params.h).
#ifndef OSTREL_STARTUP_IMAGE_H
#define OSTREL_STARTUP_IMAGE_H

#include "common/params.h"

void OpenImage();
void CheckStubCrc();
void CheckEndRecord();
bool CheckEntryPoint();
void ReadHeaderStrings();

#endif
