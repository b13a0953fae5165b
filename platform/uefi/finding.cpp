// The verdicts' order for GOPCHECK, as DCCHECK ranks them: a finding only
// gets worse.
#include "finding.h"

uint8_t Rank(Verdict v) {
    switch (v) {
    case Verdict::kFail: return 4;
    case Verdict::kUnverified: return 3;
    case Verdict::kWarn: return 2;
    case Verdict::kSkip: return 1;
    default: return 0;
    }
}

void Finding::Add(Verdict worst, const char* what) {
    if (Rank(worst) > Rank(verdict)) verdict = worst;
    if (!detail.Empty()) detail.Add("; ");
    detail.Add(what);
}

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
