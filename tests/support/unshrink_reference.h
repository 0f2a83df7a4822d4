// The shrink decoder as it was before its fast loop, kept as a reference for the one PKUNZIP
// runs: same contract as unshrink().
#pragma once

#include "pkunzip/decode.h"

int unshrink_reference(const DecodeIo& io, uint64_t out_size);
