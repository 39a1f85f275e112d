/*
 * Computes a keyed hash over a byte stream. KeyedHashStart seeds four state words from the key,
 * KeyedHashAdd packs bytes lowest-first into 32-bit words and mixes each full word in, and
 * KeyedHashEnd closes the message and draws two result words. Calls go Start, any number of Adds,
 * then End.
 */
#include "codec/keyedhash.h"

// `by` must be 1 to 31: a shift by 32 is undefined.
static uint32_t Rotate(uint32_t x, int by) { return (x << by) | (x >> (32 - by)); }

static void Rounds(uint32_t *v, int count) {
  while (count--) {
    v[0] += v[1];
    v[1] = Rotate(v[1], 5) ^ v[0];
    v[0] = Rotate(v[0], 16);
    v[2] += v[3];
    v[3] = Rotate(v[3], 8) ^ v[2];
    v[0] += v[3];
    v[3] = Rotate(v[3], 7) ^ v[0];
    v[2] += v[1];
    v[1] = Rotate(v[1], 13) ^ v[2];
    v[2] = Rotate(v[2], 16);
  }
}

static void Absorb(uint32_t *v, uint32_t word) {
  v[3] ^= word;
  Rounds(v, 2);
  v[0] ^= word;
}

void KeyedHashStart(KeyedHash *hash, const uint32_t key[2]) {
  hash->v[0] = key[0];
  hash->v[1] = key[1] ^ 0xEE;
  hash->v[2] = key[0] ^ 0x6C796765u;
  hash->v[3] = key[1] ^ 0x74656462u;
  hash->pending = hash->length = 0;
}

void KeyedHashAdd(KeyedHash *hash, const uint8_t *bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    // Bytes 01 02 03 04 fill pending as 0x04030201, and it is absorbed after the fourth.
    uint32_t at = hash->length++ & 3;
    hash->pending |= (uint32_t)bytes[i] << (8 * at);
    if (at == 3) {
      Absorb(hash->v, hash->pending);
      hash->pending = 0;
    }
  }
}

// Pending holds at most three bytes, so only the length's low byte fits, in the top byte.
void KeyedHashEnd(KeyedHash *hash, uint32_t result[2]) {
  // The length closes the message, so that no message is a prefix of
  // another with the same words.
  Absorb(hash->v, hash->pending | hash->length << 24);
  uint32_t *v = hash->v;
  v[2] ^= 0xEE;
  Rounds(v, 4);
  result[0] = v[1] ^ v[3];
  v[1] ^= 0xDD;
  Rounds(v, 4);
  result[1] = v[1] ^ v[3];
}
