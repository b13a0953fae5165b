// DCCHECK's findings and verdicts, for GOPCHECK's cases.
#pragma once
#include "../../check/check.h"
#include "gop_golden.h"

// A stage's CRC against the golden table's: PASS, FAIL or UNVERIFIED.
void JudgeStage(Finding& f, uint32_t crc, const GopGolden* golden, uint8_t stage, uint32_t width, uint32_t height);
