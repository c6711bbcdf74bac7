// The message catalogue: inflated once at start-up from the stub's data into the MessageCatalog
// block, its texts converted from the OEM to the ANSI code page, then read by index for the
// whole run. The block is CATALOG_BLOCK_SIZE bytes, zero-filled; while the catalogue is
// inflated its last two bytes hold guard values, and the memory output is bounded so that the
// decoder can never write at CATALOG_GUARD_POS or beyond (FlushWindow reports that as
// HeaderCorrupt before anything of the piece is written). The catalogue data lie in the stretch
// of the stub that the self-check verifies, so a decoding failure as such is not reported.
#include "startup/catalog.h"

#include <string.h>

#include "base/abort.h"
#include "decode/inflate.h"
#include "platform/platform.h"

constexpr uint8_t CATALOG_GUARD_FIRST = 0xDE;
constexpr uint8_t CATALOG_GUARD_SECOND = 0xAD;
static_assert(CATALOG_GUARD_POS + 2 == CATALOG_BLOCK_SIZE, "the guard bytes end the block");
static_assert(MAIN_TEMPLATE_COPY <= CATALOG_BLOCK_SIZE, "the template copy stays in the block");

static uint8_t* CatalogScratch;  // the local block it is inflated into; kept here
                                 // so that an abort during the load cannot lose it

// LoadCatalogStream: the load over any stream. Leaves through HeaderCorrupt when the first
// block cannot be allocated or the stream would reach the guard bytes. Reads and writes
// MemoryMode, the input and output sides, MessageCatalog and CatalogScratch.
void LoadCatalogStream(const uint8_t* stream, uint32_t length) {
    FreeCatalog();
    uint8_t* block = static_cast<uint8_t*>(OsLocalAlloc(CATALOG_BLOCK_SIZE));
    if (block == nullptr) HeaderCorrupt();
    CatalogScratch = block;
    block[CATALOG_GUARD_POS] = CATALOG_GUARD_FIRST;
    block[CATALOG_GUARD_POS + 1] = CATALOG_GUARD_SECOND;

    InflateMemory(stream, length, block, CATALOG_GUARD_POS);  // the guards judge the result
    if (block[CATALOG_GUARD_POS] != CATALOG_GUARD_FIRST ||
        block[CATALOG_GUARD_POS + 1] != CATALOG_GUARD_SECOND) {
        HeaderCorrupt();
    }

    // The texts only: the template's bytes are UTF-16 and must stay as they are.
    OsOemToCharBuff(reinterpret_cast<char*>(block), static_cast<uint32_t>(CatalogOffsets[MSG_MAIN_TEMPLATE]));

    // The program has no message for this allocation failing; the header-corrupt text is the
    // one start-up can show without a catalogue.
    uint8_t* copy = static_cast<uint8_t*>(OsGlobalAllocFixed(CATALOG_BLOCK_SIZE));
    if (copy == nullptr) HeaderCorrupt();
    memcpy(copy, block, CATALOG_BLOCK_SIZE);
    MessageCatalog = copy;
    CatalogScratch = nullptr;
    OsLocalFree(block);
}

void LoadCatalog() {
    LoadCatalogStream(CatalogStream, CatalogStreamLength);
}

void FreeCatalog() {
    if (CatalogScratch != nullptr) OsLocalFree(CatalogScratch);
    CatalogScratch = nullptr;
    if (MessageCatalog != nullptr) OsGlobalFreeFixed(MessageCatalog);
    MessageCatalog = nullptr;
}

void ResetCatalogState() {
    CatalogScratch = nullptr;
    MessageCatalog = nullptr;
}
