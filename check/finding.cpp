// A finding's verdict only gets worse: FAIL over UNVERIFIED over WARN over
// SKIP over PASS and INFO.
#include "check.h"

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
