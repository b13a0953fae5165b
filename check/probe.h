// The BIOS's mode information in the format of the tests' mode files (the
// VBE 00h header and one M line a mode), so that a card can be replayed on
// the virtual PC with --modes.
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"

// The OEM string the VBE 00h block points at, up to 60 characters.
void ReadOemString(const uint8_t controller[256], Line& into);

// The probe's lines into the open kProbeFile.
void WriteProbe();
