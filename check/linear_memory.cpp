// linear-memory: a signature at the start of every 64 KB of the video
// memory VBE 00h reports, all written through the linear buffer before any
// is read back, so that memory that repeats (above 1, 4, 8 or 16 MB, say)
// or ends before the size reported shows where.
#include "../platform/check_platform.h"
#include "linear_buffer.h"
#include "signature.h"

namespace {

const uint8_t kMark = 6;                // the signatures' k, apart from the other linear checks'
const uint32_t kMostBlocks = 1u << 14;  // as many as a signature numbers: 1 GB

}  // namespace

void CheckLinearMemory(Finding f[]) {
    uint32_t blocks = bios.memoryBytes / kBlockBytes;
    if (blocks > kMostBlocks) blocks = kMostBlocks, f[0].Note("its first GB");
    if (!SetModeWith(kModeLinear | kModeKeepMemory, f[0])) return;
    uint8_t sig[4], got[4];
    for (uint32_t b = 0; b < blocks; ++b) {
        Signature(uint16_t(b), kMark, sig);
        LinearPut(b * kBlockBytes, sig);
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        PollBreak();
        Signature(uint16_t(b), kMark, sig);
        LinearGet(b * kBlockBytes, got);
        if (SameBytes(sig, got, 4)) continue;
        uint16_t n;
        uint8_t k;
        Line what;
        AddBytes(what.Add("memory at ").Decimal(b * 64).Add(" KB reads "), got, 4);
        if (Whose(got, n, k) && k == kMark && n > b) {
            what.Add(", written at ").Decimal(n * 64u).Add(" KB: it repeats");
        } else {
            AddBytes(what.Add(", wrote "), sig, 4).Add(": it ends before 00h says");
        }
        f[0].Fail(what);
        break;
    }
    SetBankedAgain();
}
