// The built-in data in packed form, as tools/gen_resources.py generates it
// from resources/messages.txt and resources/dialogs.txt at build time.
//
// Both streams are raw DEFLATE, inflated by the system's own decoder.
#ifndef OSTREL_RESOURCES_PACKED_H
#define OSTREL_RESOURCES_PACKED_H

#include <stdint.h>

struct PackedStream {
  const uint8_t *data;
  uint32_t length;
};

// Entry i is where message i starts in the inflated table; entry 52 is where
// the main dialog template starts, and so also the length of the text part.
#define MESSAGE_OFFSET_COUNT 53
extern const uint32_t MessageOffsets[MESSAGE_OFFSET_COUNT];

// The 52 NUL-terminated messages followed directly by the main dialog
// template.
extern const PackedStream PackedMessageTable;
// The password dialog template.
extern const PackedStream PackedPasswordTemplate;

// What LoadMessageTable inflates: PackedMessageTable, unless a test points it
// at a stream of its own.
extern const PackedStream *MessageTableSource;

#endif
