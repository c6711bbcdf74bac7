// The program's own file as the stub reads it: the SfxConfig block in the stub's data, the
// text block and the archive that the builder appended as the executable's last section
// ("_parvok_"), and the checks that the file is intact (stored CRC-32 of the stub and text
// block, the executable's entry point, the end record at its recorded offset).
// External formats: the PE format (headers), the ZIP application note (records).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/sfx_config.h"
#include "platform/platform.h"

constexpr uint32_t PE_HEADERS_READ = 248;  // CheckEntryPoint reads this much at e_lfanew

void LoadImage();
void OpenSelf();
void CheckSelfCrc(uint32_t length, uint32_t stored, const uint8_t* marker);
void ReadTextBlock();
bool CheckEntryPoint();
