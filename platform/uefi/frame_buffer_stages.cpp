// stage-1..3: the three stages drawn by the graphics module into the frame
// buffer in the mode's own pixels, each read back through the frame buffer;
// video-to-blt-1..3: the same picture read through Blt VideoToBltBuffer.
// Both CRCs against the golden value of the screen's size.
#include "blt_buffer.h"
#include "gop_mode.h"
#include "surface.h"

namespace {

struct Run {
    GopMode* checked;
    Surface frame;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* read;
    uint32_t frameCrc[3], bltCrc[3];
    EFI_STATUS bltStatus[3];
};

// DrawStages calls this with the stage's picture still in the frame buffer. Both readings must be
// taken here, before the next stage draws over it; the verdicts wait until all stages are drawn.
void AfterStage(uint8_t stage, void* context) {
    Run& run = *static_cast<Run*>(context);
    // The result arrays hold three stages, so a higher number must not reach them.
    if (stage >= 3) return;
    if (run.checked->hold) HoldScreen(*run.checked, "screen-", stage);
    run.frameCrc[stage] = SurfaceCrc(run.frame);
    // Stands until ReadScreen gives its own status, so bltCrc counts only where the status is
    // EFI_SUCCESS.
    run.bltStatus[stage] = EFI_NOT_STARTED;
    if (run.read == nullptr) return;
    run.bltStatus[stage] = ReadScreen(run.checked->gop, run.read, run.checked->width, run.checked->height);
    if (run.bltStatus[stage] == EFI_SUCCESS) {
        run.bltCrc[stage] = SurfaceCrc(BltSurface(run.read, run.checked->width, run.checked->height));
    }
}

}  // namespace

void CheckFrameBufferStages(GopMode& checked, Finding stages[3], Finding videoToBlt[3]) {
    if (!checked.frameBuffer) {
        for (int s = 0; s < 3; ++s) {
            stages[s].Skip(checked.noFrameBuffer.Text());
            videoToBlt[s].Skip(checked.noFrameBuffer.Text());
        }
        return;
    }
    Run run = {};
    run.checked = &checked;
    // The cast to a pointer loses nothing on a 32-bit image, as CheckFrameBuffer has refused a
    // buffer that reaches past 4 GB.
    run.frame.base = reinterpret_cast<uint8_t*>(uintptr_t(checked.gop->Mode->FrameBufferBase));
    run.frame.bytes = checked.gop->Mode->FrameBufferSize;
    run.frame.layout = checked.layout;
    // The pitch is in pixels, not bytes, and may be larger than the width.
    run.frame.pitch = checked.info.PixelsPerScanLine;
    run.frame.width = checked.width;
    run.frame.height = checked.height;
    // May be null. The stages are then still drawn and judged through the frame buffer, and only
    // the video-to-blt cases become UNVERIFIED.
    run.read = NewBltBuffer(checked.width, checked.height);
    if (!DrawStages(run.frame, AfterStage, &run)) {
        for (int s = 0; s < 3; ++s) {
            stages[s].Skip("a line longer than the graphics module draws");
            videoToBlt[s].Skip("a line longer than the graphics module draws");
        }
        FreeBltBuffer(run.read);
        return;
    }
    const GopGolden* golden = FindGopGolden(checked.width, checked.height);
    for (uint8_t s = 0; s < 3; ++s) {
        JudgeStage(stages[s], run.frameCrc[s], golden, s, checked.width, checked.height);
        Line what;
        if (run.read == nullptr) {
            videoToBlt[s].Add(Verdict::kUnverified, "no memory for a Blt buffer of the screen");
        } else if (run.bltStatus[s] != EFI_SUCCESS) {
            videoToBlt[s].Fail(AddStatus(what.Add("VideoToBltBuffer: "), run.bltStatus[s]));
        } else {
            // Judged against the same golden value as the frame buffer's reading, so a FAIL in
            // just one of the two cases points at that way of reading.
            JudgeStage(videoToBlt[s], run.bltCrc[s], golden, s, checked.width, checked.height);
        }
    }
    FreeBltBuffer(run.read);
}
