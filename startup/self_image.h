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

// The verified stretch starts here with SFX_CRC_AFTER_HEADERS: e_lfanew + PE signature (4) +
// file header (20) + a 224-byte optional header.
constexpr uint32_t CRC_SKIP_AFTER_LFANEW = 248;
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint32_t E_LFANEW_OFFSET = 60;
constexpr uint32_t PE_HEADERS_READ = 248;    // CheckEntryPoint reads this much at e_lfanew
constexpr uint32_t ENTRY_POINT_OFFSET = 40;  // AddressOfEntryPoint within those bytes

extern bool ArchiveSpanned;  // SFX_SPANNED, noted by LoadImage
extern bool SpanExe;         // SFX_SPAN_EXE

void LoadImage();
void OpenSelf();
void CheckSelfCrc(uint32_t length, uint32_t stored, const uint8_t* marker);
void ReadTextBlock();
bool CheckEntryPoint();
