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
// What may follow the archive: a zero fill shorter than the file alignment, then the
// certificate table of a signed file, found through data directory 4 of the optional header.
constexpr uint32_t PAYLOAD_FILL_LIMIT = 512;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;           // the optional header's first field
constexpr uint32_t CERTIFICATE_ENTRY_PE32 = 128;      // data directory 4, from the optional header
constexpr uint32_t CERTIFICATE_ENTRY_PE32_PLUS = 144;
constexpr uint32_t WIN_CERTIFICATE_HEADER = 8;        // dwLength, wRevision, wCertificateType
constexpr uint8_t DER_SEQUENCE = 0x30;                // a PKCS#7 blob opens with one

void LoadImage();
void OpenSelf();
void CheckSelfCrc(uint32_t length, uint32_t stored, const uint8_t* marker);
void ReadTextBlock();
bool CheckEntryPoint();
