// The DEFLATE decoder: reads through NextByte, writes through FlushWindow.
#ifndef OSTREL_CODEC_INFLATE_H
#define OSTREL_CODEC_INFLATE_H

// Decodes one raw DEFLATE stream; false when the decoder is not available or
// the stream could not be decoded.
bool Inflate();
bool InflateAvailable();

#endif
