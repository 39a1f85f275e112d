// Failure and abort: the system's one way to fail.
//
// A check that fails shows a box in the system's words and leaves at once to
// the active recovery point with an abort code; no function reports failure
// to its caller.  There are two points: the start-up point, in force whenever
// no extraction run is, and the run point, armed by each run for its
// duration.  The leaving is a jump (no destructors run: the engine holds none),
// so nothing between the report and the point runs another step.
//
// This is the bottom of the engine: every layer reports through it, and it
// knows nothing of what failed.
#ifndef OSTREL_COMMON_ABORT_H
#define OSTREL_COMMON_ABORT_H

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
// Shows text in an error box and ends with ABORT_ERROR.  The reports made
// of the built-in texts (a corrupt header, a read error, a formatted
// message) are the texts' own: resources/messages.h.
[[noreturn]] void ReportFatal(const char *text);

extern char *MessageBuffer;  // 500 characters and the NUL
#define MESSAGE_BUFFER_SIZE 501

#endif
