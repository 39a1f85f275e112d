// The DEFLATE decoder.  Not built yet: deflated entries are refused as an
// unsupported method until it is.
#include "codec/inflate.h"

bool InflateAvailable() { return false; }
bool Inflate() { return false; }
