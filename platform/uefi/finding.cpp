// A stage's CRC against GOPCHECK's golden table.
#include "finding.h"

// A null golden means no entry for this screen size, which gives UNVERIFIED and not FAIL. stage
// counts from 0 and indexes crc[3], so it must stay below 3.
void JudgeStage(Finding& f, uint32_t crc, const GopGolden* golden, uint8_t stage, uint32_t width, uint32_t height) {
    Line what;
    what.Add("crc ").Hex(crc, 8);
    if (golden == nullptr) {
        f.Add(Verdict::kUnverified,
              what.Add(", no reference for ").Decimal(width).Add("x").Decimal(height).Text());
    } else if (crc == golden->crc[stage]) {
        f.Note(what);
    } else {
        f.Fail(what.Add(", expected ").Hex(golden->crc[stage], 8));
    }
}
