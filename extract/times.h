// An entry's times: the UTC times its local extra field may carry, read as
// the walk passes the field, and the stamp its output file gets from them
// or, without them, from the DOS date and time of its header.  Not the
// conversions themselves: those are the platform's (DosToFileTime,
// LocalToUtc).
#ifndef OSTREL_EXTRACT_TIMES_H
#define OSTREL_EXTRACT_TIMES_H

#include <stdint.h>

// The UTC modification time the entry's extra field holds (the walk
// reads it, extract/extras.h), if any: the NTFS field's (0x000A, 100 ns)
// before the extended timestamp's (0x5455, seconds).
//
// Sets OutputFile's times: the extra field's UTC time as it is, else the
// DOS time read as local time.
void StampOutputFile();

#endif
