// The message catalogue's block and its reader.
#include "base/catalog.h"

uint8_t* MessageCatalog;  // the catalogue for the run (global heap, fixed)

const char* CatalogText(int index) {
    return reinterpret_cast<const char*>(MessageCatalog + CatalogOffsets[index]);
}
