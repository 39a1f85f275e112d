// The recovery points and the fatal report.
#include "common/abort.h"

#include "common/report.h"

RecoveryPoint StartupPoint;
RecoveryPoint RunPoint;
int AbortCode;
char *MessageBuffer;

void AbortRun(int code) {
  AbortCode = code;
  // The run point shadows the start-up point while a run is in progress.
  if (RunPoint.armed) __builtin_longjmp(RunPoint.jump, 1);
  if (StartupPoint.armed) __builtin_longjmp(StartupPoint.jump, 1);
  __builtin_trap();  // a failure with no point armed is a fault of the caller
}

void ReportFatal(const char *text) {
  ShowBox(text, MainCaption, MB_OK | MB_ICONERROR);
  AbortRun(ABORT_ERROR);
}
