// Relocation of o65 objects (the relocatable 6502 object format), as the
// player mode uses it for its driver.
#pragma once

#include "core/types.h"

// Relocates the o65 object in *buffer (*length bytes) in place so that its
// text segment runs at address; the data, bss and zero-page segments stay
// where they are. On success *buffer points at the relocated text segment
// inside the same block and *length is its length; returns 1. A malformed
// or unsupported object (32-bit sizes, page-wise relocation, a table that
// runs past the end, a relocation outside its segment) returns 0 and may
// leave the block partly changed.
int o65_relocate(BYTE **buffer, int *length, int address);
