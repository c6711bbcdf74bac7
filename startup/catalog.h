// Loading the message catalogue (see base/catalog.h for how it is read): the catalogue is
// stored Deflate-compressed in the stub's data and inflated once at start-up into the
// MessageCatalog block.
#pragma once

#include <stdint.h>

#include "base/catalog.h"

// Inflates the catalogue into MessageCatalog; HeaderCorrupt on failure (does not return then).
// Needs the decoder's window (InitDecode allocates it first).
void LoadCatalog();
// LoadCatalog over the given stream instead of CatalogStream (the tests hand it streams that do
// not fit the block).
void LoadCatalogStream(const uint8_t* stream, uint32_t length);
// Releases MessageCatalog, and the scratch block of a load that an abort cut short.
void FreeCatalog();
// For tests: forgets the catalogue without freeing it (the simulated machine's heap is gone).
void ResetCatalogState();
