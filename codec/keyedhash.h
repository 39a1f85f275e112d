// A keyed hash: 64-bit key, 64-bit result, 32-bit arithmetic only.
//
// It is what lets the listing check compare an entry as the walk met it with
// the entry a central directory lists, without keeping either: each side is
// reduced to a hash under a key drawn afresh for every run.  A checksum such
// as CRC-32 will not do there: its differences do not depend on the data
// around them, so an archive can be made whose forged entry checks out as
// the listed one.  Under a key that did not exist when the archive was made,
// a match by chance is one in 2^64.
//
// The rounds are add-rotate-xor on four 32-bit words, two per message word
// and four per output word, in the manner of SipHash's half-width form.  It
// is no general-purpose MAC: the key never leaves the process and is never
// reused across runs.
#ifndef OSTREL_CODEC_KEYEDHASH_H
#define OSTREL_CODEC_KEYEDHASH_H

#include <stdint.h>

struct KeyedHash {
  uint32_t v[4];
  uint32_t pending;  // bytes of the next message word, lowest first
  uint32_t length;   // bytes added so far
};

void KeyedHashStart(KeyedHash *hash, const uint32_t key[2]);
void KeyedHashAdd(KeyedHash *hash, const uint8_t *bytes, uint32_t count);
// Ends the hash and gives its two result words.
void KeyedHashEnd(KeyedHash *hash, uint32_t result[2]);

#endif
