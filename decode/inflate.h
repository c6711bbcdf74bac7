// Deflate decoder (RFC 1951, raw): decodes one stream from NextByte into SlideWindow and hands
// the output over through FlushWindow. Not re-entrant: one state for the process.
#pragma once

#include <stdint.h>

constexpr uint32_t WINDOW_SIZE = 32768;
constexpr uint32_t SLIDE_WINDOW_ALLOC = 32776;

extern uint8_t* SlideWindow;                // SLIDE_WINDOW_ALLOC bytes, allocated by LoadImage

// 0 when the final block has ended; 1 for corrupt data; 2 for block type 3 or an
// over-subscribed code.
int Inflate();
