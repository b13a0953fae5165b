// buffer-to-video-1..3: the stages drawn into a Blt buffer, put on the
// screen by Blt BufferToVideo and read back through VideoToBltBuffer;
// video-fill and video-to-video then change the last picture on the screen
// and in the buffer alike, and the screen must show what the buffer holds.
// Blt alone: whether the frame buffer shows what Blt does is video-to-blt's.
#include "blt_buffer.h"
#include "gop_mode.h"
#include "surface.h"

namespace {

struct Run {
    GopMode* checked;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* picture;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* read;
    Finding* stages;
};

struct Difference {
    uint32_t count, x, y, got, want;
};

Difference Compare(const Surface& got, const Surface& want) {
    Difference d = {};
    for (uint32_t y = 0; y < want.height; ++y) {
        for (uint32_t x = 0; x < want.width; ++x) {
            uint32_t a = SurfacePixel(got, x, y), b = SurfacePixel(want, x, y);
            if (a != b && d.count++ == 0) d.x = x, d.y = y, d.got = a, d.want = b;
        }
    }
    return d;
}

Line& AddDifference(Line& what, const Difference& d) {
    return what.Decimal(d.count).Add(" pixels differ, the first (").Decimal(d.x).Add(",").Decimal(d.y).Add(") ")
        .Hex(d.got, 6).Add(", expected ").Hex(d.want, 6);
}

// The screen, read through VideoToBltBuffer, against the picture.
void ScreenShows(Run& run, Finding& f) {
    GopMode& checked = *run.checked;
    Line what;
    EFI_STATUS status = ReadScreen(checked.gop, run.read, checked.width, checked.height);
    if (status != EFI_SUCCESS) {
        f.Fail(AddStatus(what.Add("VideoToBltBuffer: "), status));
        return;
    }
    Difference d = Compare(BltSurface(run.read, checked.width, checked.height),
                           BltSurface(run.picture, checked.width, checked.height));
    if (d.count) f.Fail(AddDifference(what, d));
}

void AfterStage(uint8_t stage, void* context) {
    Run& run = *static_cast<Run*>(context);
    if (stage >= 3) return;
    GopMode& checked = *run.checked;
    Finding& f = run.stages[stage];
    Line what;
    EFI_STATUS status =
        checked.gop->Blt(checked.gop, run.picture, EfiBltBufferToVideo, 0, 0, 0, 0, checked.width, checked.height, 0);
    if (status != EFI_SUCCESS) {
        f.Fail(AddStatus(what.Add("BufferToVideo: "), status));
        return;
    }
    if (checked.hold) HoldScreen(checked, "blt-screen-", stage);
    status = ReadScreen(checked.gop, run.read, checked.width, checked.height);
    if (status != EFI_SUCCESS) {
        f.Fail(AddStatus(what.Add("VideoToBltBuffer: "), status));
        return;
    }
    const GopGolden* golden = FindGopGolden(checked.width, checked.height);
    JudgeStage(f, SurfaceCrc(BltSurface(run.read, checked.width, checked.height)), golden, stage, checked.width,
               checked.height);
}

// A rectangle in the middle quarter of the screen, filled on both.
void CheckVideoFill(Run& run, Finding& f) {
    GopMode& checked = *run.checked;
    uint32_t x0 = checked.width / 4, y0 = checked.height / 4, w = checked.width / 2, h = checked.height / 2;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL colour = {0x56, 0x34, 0x12, 0};
    EFI_STATUS status = checked.gop->Blt(checked.gop, &colour, EfiBltVideoFill, 0, 0, x0, y0, w, h, 0);
    Line what;
    if (status != EFI_SUCCESS) {
        f.Fail(AddStatus(what.Add("VideoFill: "), status));
        return;
    }
    for (uint32_t y = y0; y < y0 + h; ++y) {
        for (uint32_t x = x0; x < x0 + w; ++x) run.picture[y * checked.width + x] = colour;
    }
    ScreenShows(run, f);
}

// A quarter of the screen copied down and right, then back up and left,
// with no overlap (which VideoToVideo need not handle): each direction is
// its own loop in a frame-buffer Blt. The copies end a row and a column
// short of the screen's edge, so that a row or column too many shows.
void CheckVideoToVideo(Run& run, Finding& f) {
    GopMode& checked = *run.checked;
    uint32_t w = checked.width / 2 - 1, h = checked.height / 2 - 1;
    uint32_t farX = checked.width - w - 1, farY = checked.height - h - 1;
    struct Copy {
        const char* name;
        uint32_t fromX, fromY, toX, toY;
    };
    const Copy copies[2] = {{"down", 1, 1, farX, farY}, {"up", farX, farY, 1, 1}};
    for (const Copy& c : copies) {
        EFI_STATUS status =
            checked.gop->Blt(checked.gop, nullptr, EfiBltVideoToVideo, c.fromX, c.fromY, c.toX, c.toY, w, h, 0);
        Line what;
        what.Add("copy ").Add(c.name);
        if (status != EFI_SUCCESS) {
            f.Fail(AddStatus(what.Add(": VideoToVideo: "), status));
            continue;
        }
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                run.picture[(c.toY + y) * checked.width + c.toX + x] =
                    run.picture[(c.fromY + y) * checked.width + c.fromX + x];
            }
        }
        Finding shown;
        ScreenShows(run, shown);
        if (shown.verdict != Verdict::kFail) continue;
        f.Fail(what.Add(": ").Add(shown.detail.Text()));
        // The next copy from what the buffer holds.
        checked.gop->Blt(checked.gop, run.picture, EfiBltBufferToVideo, 0, 0, 0, 0, checked.width, checked.height, 0);
    }
}

}  // namespace

void CheckBltStages(GopMode& checked, Finding stages[3], Finding& videoFill, Finding& videoToVideo) {
    Run run = {};
    run.checked = &checked;
    run.stages = stages;
    run.picture = NewBltBuffer(checked.width, checked.height);
    run.read = NewBltBuffer(checked.width, checked.height);
    bool drawn = false;
    if (run.picture && run.read) {
        drawn = DrawStages(BltSurface(run.picture, checked.width, checked.height), AfterStage, &run);
    }
    if (!drawn) {
        bool memory = run.picture && run.read;
        const char* why = memory ? "a line longer than the graphics module draws"
                                 : "no memory for two Blt buffers of the screen";
        for (int s = 0; s < 3; ++s) stages[s].Add(memory ? Verdict::kSkip : Verdict::kUnverified, why);
        videoFill.Skip(why);
        videoToVideo.Skip(why);
    } else {
        CheckVideoFill(run, videoFill);
        CheckVideoToVideo(run, videoToVideo);
    }
    FreeBltBuffer(run.picture);
    FreeBltBuffer(run.read);
}
