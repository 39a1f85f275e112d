// Counting the calls made of the platform, entry by entry.
//
// Benchmarks and tests use it to see what a file or a megabyte costs in
// Windows calls, so that the number cannot creep up unnoticed.  Counting
// wraps the entries of `Plat` in place, so it works over either backend and
// over entries a test has replaced; nothing is wrapped until it starts, and
// the stub never links it.
#ifndef OSTREL_PLATFORM_CALLCOUNT_H
#define OSTREL_PLATFORM_CALLCOUNT_H

#include <stdint.h>

// Sets every count to 0 and wraps the counted entries.
void StartCallCounting();
// Puts the entries back as they were when counting started; the counts stay.
void StopCallCounting();
// The count of one entry by its name in the table ("FindFile"); 0 for a name
// that is not counted.
uint32_t CallCount(const char *entry);
// Every counted entry: its name and count, in the table's order, until
// the name is null.
struct CallCounter {
  const char *entry;
  uint32_t *count;
};
extern const CallCounter CallCounters[];

#endif
