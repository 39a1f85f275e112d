// Failure and abort: the system's one way to fail.
//
// A check that fails shows a box in the system's words and leaves at once to
// the active recovery point with an abort code; no function reports failure
// to its caller.  There are two points: the start-up point, in force whenever
// no extraction run is, and the run point, armed by each run for its
// duration.  The leaving is a jump (no destructors run: the engine holds none),
// so nothing between the report and the point runs another step.
#ifndef OSTREL_EXTRACT_ABORT_H
#define OSTREL_EXTRACT_ABORT_H

#include <stdint.h>

enum { RUN_COMPLETED = 0, ABORT_CANCEL = 1, ABORT_ERROR = 2 };

struct RecoveryPoint {
  void *jump[5];
  bool armed;
};

extern RecoveryPoint StartupPoint;
extern RecoveryPoint RunPoint;
extern int AbortCode;  // the code carried by the last AbortRun

// Arms a point in the calling function; evaluates to 0 when armed and to the
// abort code when AbortRun comes back to it.  The calling function must still
// be running when AbortRun is called, and must disarm the point before it
// returns.
#define ARM_RECOVERY(point) \
  (__builtin_setjmp((point).jump) ? AbortCode : ((point).armed = true, 0))

[[noreturn]] void AbortRun(int code);
[[noreturn]] void ReportFatal(const char *text);
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError(int code);
// Formats a message of the table with its arguments into MessageBuffer and
// reports it.
[[noreturn]] void ReportFatalMessage(int id, ...);

// Takes the result of writing `count` bytes of output to OutputFile.
void CheckWrite(int32_t result, uint32_t count);
bool PollAbort();
// True only when the user chooses OK.
bool AskOkCancel(const char *text);

extern char *MessageBuffer;  // 500 characters and the NUL
#define MESSAGE_BUFFER_SIZE 501

#endif
