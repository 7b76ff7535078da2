// Span blitters: the innermost pixel loops of the library. One call processes one horizontal run
// of `count` pixels, left to right. Every kind has a 16-bit form (channel layout from the
// coreblit_* globals, read on each call) and a 32-bit form (fixed 0x00RRGGBB); the caller picks
// the form by the pixel depth. Blitters never clip and never test for null pointers.
//
// In the two-source kinds dst may be the same memory as a: each pixel's sources are read before
// that pixel is written. Positions and steps are 16.16 fixed point, texture coordinates 8.8.
#pragma once

#include <cstdint>

// ---- 16-bit forms -----------------------------------------------------------------------------

void CoreBlit_BlitPixel16(uint16_t *dst, uint32_t colour);
// Converts the stored pixel with CoreBlit_color16to24, so a caller reads both depths as 0x00RRGGBB
// colours.
uint32_t CoreBlit_GetPixel16(const uint16_t *p);
void CoreBlit_BlitFill16(uint16_t *dst, int32_t count, uint32_t colour);
// Each pixel is a grey whose 8-bit level is bits 16-23 of shade, repeated in all three channels
// and then packed into the 16-bit layout. shade grows by dshade per pixel with 32-bit wrap-around.
// Example: shade 0x00400000 gives grey 0x404040.
void CoreBlit_BlitFillShade16(uint16_t *dst, int32_t count, int32_t shade, int32_t dshade);
// Textures are 256 x 256 texels (65536 entries).
void CoreBlit_BlitFillTexture16(uint16_t *dst, const uint16_t *texture, int32_t count, int32_t u,
                                int32_t v, int32_t du, int32_t dv);
void CoreBlit_BlitFillShadeTexture16(uint16_t *dst, const uint16_t *texture, int32_t count,
                                     int32_t u, int32_t v, int32_t shade, int32_t du, int32_t dv,
                                     int32_t dshade);
void CoreBlit_BlitFillDualTexture16(uint16_t *dst, const uint16_t *texturea,
                                    const uint16_t *textureb, int32_t count, int32_t ua,
                                    int32_t va, int32_t ub, int32_t vb, int32_t dua, int32_t dva,
                                    int32_t dub, int32_t dvb);
// Point sampling: pixel i takes src[pos >> 16]. Example: pos 0 with step 0x8000 repeats each
// source pixel twice.
void CoreBlit_BlitStretch16(uint16_t *dst, const uint16_t *src, int32_t count, int32_t pos,
                            int32_t step);
// Reads src[i], src[i + 1], src[i + nextrow], src[i + nextrow + 1] for i = xpos >> 16.
void CoreBlit_BlitBiLinearStretch16(uint16_t *dst, const uint16_t *src, int32_t count,
                                    int32_t nextrow, int32_t xpos, int32_t ypos, int32_t xstep);
// memmove keeps overlapping spans correct, and a count of 0 or less copies nothing.
void CoreBlit_BlitCopy16(uint16_t *dst, const uint16_t *src, int32_t count);
// The half mask clears each channel's low bit, so the right shift cannot move a bit into the
// channel below.
void CoreBlit_BlitDarken16(uint16_t *dst, const uint16_t *src, int32_t count);
// Averages each channel with its maximum, less the dropped low bit, which moves it halfway towards
// white.
void CoreBlit_BlitBrighten16(uint16_t *dst, const uint16_t *src, int32_t count);
// Only the pixel value 0 is transparent here, while the 32-bit form tests the top byte.
void CoreBlit_BlitTransp16(uint16_t *dst, const uint16_t *src, int32_t count);
void CoreBlit_BlitMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
void CoreBlit_BlitQMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
// Each channel is summed in place and capped at its own mask, so a full channel stops at its
// maximum instead of carrying into its neighbour.
void CoreBlit_BlitAdd16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
void CoreBlit_BlitMul16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
void CoreBlit_BlitTranspMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
void CoreBlit_BlitTranspQMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
// 1/4 of a plus 3/4 of b per channel, written only where the quarter-masked b is non-zero.
void CoreBlit_BlitTranspQ3Mix16(uint16_t *dst, const uint16_t *a, const uint16_t *b,
                                int32_t count);
void CoreBlit_BlitTranspAdd16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
void CoreBlit_BlitTranspMul16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count);
// offA / offB: pixel offsets of the vertical neighbours (0 = the current row). The left
// neighbour of the first pixel and the right neighbour of the last are the pixel itself.
void CoreBlit_BlitBlur16(uint16_t *dst, const uint16_t *src, int32_t offA, int32_t offB,
                         int32_t count);
// Brightness is the sum of the channel values. The thresholds 16 and 15 suit 5-bit channels, and
// the 32-bit form uses 128 and 127.
void CoreBlit_BlitAntiAlias16(uint16_t *dst, const uint16_t *src, int32_t offA, int32_t offB,
                              int32_t count);
// Multiplies each in-place channel by level and divides by 256, so level 0 gives black.
void CoreBlit_BlitFade16(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count);
// The shift runs from 0 (level 224-255) to 7 (level 0-31). Example: level 100 gives 155 >> 5 = 4,
// so each channel is divided by 16.
void CoreBlit_BlitFade16fast(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count);
// Example in 5-5-5: level 200 adds 55 >> 3 = 6 to each channel.
void CoreBlit_BlitFadeWhite16(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count);
void CoreBlit_BlitCrossfade16(uint16_t *dst, const uint16_t *a, const uint16_t *b, uint8_t alpha,
                              int32_t count);
// Example with 5-bit blue: a map blue of 31 becomes threshold 248, so level 248 or above copies
// every pixel, and a map blue of 0 is copied at every level.
void CoreBlit_BlitAlphawipe16(uint16_t *dst, const uint16_t *src, const uint16_t *map,
                              uint8_t level, int32_t count);

// ---- 32-bit forms -----------------------------------------------------------------------------

void CoreBlit_BlitPixel32(uint32_t *dst, uint32_t colour);
uint32_t CoreBlit_GetPixel32(const uint32_t *p);
void CoreBlit_BlitFill32(uint32_t *dst, int32_t count, uint32_t colour);
// Same grey as the 16-bit form, with top byte 0.
void CoreBlit_BlitFillShade32(uint32_t *dst, int32_t count, int32_t shade, int32_t dshade);
// The index is v's whole rows (v & 0xFF00, that is row * 256) plus u's integer part, masked to 16
// bits so both coordinates wrap. Example: u 0x0380, v 0x0520 gives 0x0503, row 5 column 3.
void CoreBlit_BlitFillTexture32(uint32_t *dst, const uint32_t *texture, int32_t count, int32_t u,
                                int32_t v, int32_t du, int32_t dv);
void CoreBlit_BlitFillShadeTexture32(uint32_t *dst, const uint32_t *texture, int32_t count,
                                     int32_t u, int32_t v, int32_t shade, int32_t du, int32_t dv,
                                     int32_t dshade);
void CoreBlit_BlitFillDualTexture32(uint32_t *dst, const uint32_t *texturea,
                                    const uint32_t *textureb, int32_t count, int32_t ua,
                                    int32_t va, int32_t ub, int32_t vb, int32_t dua, int32_t dva,
                                    int32_t dub, int32_t dvb);
void CoreBlit_BlitStretch32(uint32_t *dst, const uint32_t *src, int32_t count, int32_t pos,
                            int32_t step);
// Only sampled pixels with a non-zero top byte are written, and the rest leave dst unchanged.
void CoreBlit_BlitTranspStretch32(uint32_t *dst, const uint32_t *src, int32_t count, int32_t pos,
                                  int32_t step);
// fx and fy are bits 8-15 of xpos and ypos, and w10 is taken as the remainder so the four weights
// total exactly 65536. Example: fx = fy = 128 gives each pixel 16384, the plain average of the
// four.
void CoreBlit_BlitBiLinearStretch32(uint32_t *dst, const uint32_t *src, int32_t count,
                                    int32_t nextrow, int32_t xpos, int32_t ypos, int32_t xstep);
void CoreBlit_BlitCopy32(uint32_t *dst, const uint32_t *src, int32_t count);
void CoreBlit_BlitDarken32(uint32_t *dst, const uint32_t *src, int32_t count);
void CoreBlit_BlitBrighten32(uint32_t *dst, const uint32_t *src, int32_t count);
void CoreBlit_BlitTransp32(uint32_t *dst, const uint32_t *src, int32_t count);
void CoreBlit_BlitMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
void CoreBlit_BlitQMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
// Example: red 0xC0 + 0x80 = 0x140 sets the carry bit, so red becomes 0xFF; the result's top byte
// is 0.
void CoreBlit_BlitAdd32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
// Each channel becomes a * b >> 8, so 0xFF times 0xFF gives 0xFE, and the top byte is 0.
void CoreBlit_BlitMul32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
void CoreBlit_BlitTranspMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
// The opaque test sees the quarter-masked b, so a top byte of 0x01-0x03 also counts as
// transparent.
void CoreBlit_BlitTranspQMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
void CoreBlit_BlitTranspQ3Mix32(uint32_t *dst, const uint32_t *a, const uint32_t *b,
                                int32_t count);
void CoreBlit_BlitTranspAdd32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
void CoreBlit_BlitTranspMul32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count);
void CoreBlit_BlitBlur32(uint32_t *dst, const uint32_t *src, int32_t offA, int32_t offB,
                         int32_t count);
void CoreBlit_BlitAntiAlias32(uint32_t *dst, const uint32_t *src, int32_t offA, int32_t offB,
                              int32_t count);
// Example: level 200 subtracts 55, so channel 0x40 becomes 0x09 and channel 0x20 becomes 0.
void CoreBlit_BlitFade32(uint32_t *dst, const uint32_t *src, uint8_t level, int32_t count);
void CoreBlit_BlitFadeWhite32(uint32_t *dst, const uint32_t *src, uint8_t level, int32_t count);
void CoreBlit_BlitCrossfade32(uint32_t *dst, const uint32_t *a, const uint32_t *b, uint8_t alpha,
                              int32_t count);
// k is alpha >> 5, or 8 for alpha 255 only. Example: alpha 100 gives k 3, that is 5/8 of a plus
// 3/8 of b; alpha 224-254 still keeps 1/8 of a.
void CoreBlit_BlitCrossfadeFast32(uint32_t *dst, const uint32_t *a, const uint32_t *b,
                                  uint8_t alpha, int32_t count);
// Compares level with the map's low (blue) byte, so a map byte of 0 is copied at every level.
void CoreBlit_BlitAlphawipe32(uint32_t *dst, const uint32_t *src, const uint32_t *map,
                              uint8_t level, int32_t count);
