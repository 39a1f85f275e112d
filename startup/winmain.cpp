// The Windows process entry of the stub.
#include <windows.h>

#include "startup/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int) { return MainRoutine(tail); }
