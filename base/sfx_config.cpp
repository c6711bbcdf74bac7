// The configuration block in the stub's initialised data.
#include "base/sfx_config.h"

// The configuration block. The builder finds it in the stub's file by its marker and fills it
// in; these marker bytes must be the only copy of them in the program, since the self-check
// searches the file for them.
#if defined(_WIN32)
// The stub's linker script (cmake/stub/stub.ld) finds the block by this section name and
// places it, alone, in the read-only data: nothing else may have an initial value there.
__attribute__((section(".data$sfx_config")))
#endif
SfxConfigBlock SfxConfig = {
    {'K', 'V', 'D', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, {0}, 0,
};

const uint8_t* SfxMarker() {
    return SfxConfig.marker;
}
