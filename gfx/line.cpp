// Lines by error-term stepping: the offset of each pixel is the previous one
// plus or minus a pixel or a screen line.
#include "../platform/window.h"
#include "internal.h"

namespace {

struct LineSteps {
    uint16_t steps;        // pixels after the first
    int16_t error;         // e: below 0 steps along the major axis alone
    int16_t straightInc;   // 2d
    int16_t diagonalInc;   // 2(d - D)
    bool alongCols;        // the major axis; a tie goes to the columns
    bool colForward, rowForward;
};

// Every difference fits 16 signed bits: dRow and dCol are at most 16383.
LineSteps SetUpSteps(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1) {
    int16_t colDiff = int16_t(col0 - col1);
    int16_t rowDiff = int16_t(row0 - row1);
    int16_t dCol = colDiff < 0 ? int16_t(-colDiff) : colDiff;
    int16_t dRow = rowDiff < 0 ? int16_t(-rowDiff) : rowDiff;
    LineSteps line;
    line.alongCols = dRow <= dCol;
    int16_t major = line.alongCols ? dCol : dRow;
    int16_t minor = line.alongCols ? dRow : dCol;
    line.steps = uint16_t(major);
    line.error = int16_t(2 * minor - major);
    line.straightInc = int16_t(2 * minor);
    line.diagonalInc = int16_t(2 * (minor - major));
    line.colForward = colDiff <= 0;
    line.rowForward = rowDiff <= 0;
    return line;
}

// One step of the error term; says whether it goes along the minor axis too.
GFX_ALWAYS_INLINE bool NextErrorStep(LineSteps& line) {
    if (line.error < 0) {
        line.error = int16_t(line.error + line.straightInc);
        return false;
    }
    line.error = int16_t(line.error + line.diagonalInc);
    return true;
}

// One step of delta bytes, a pixel or a screen line either way, with the
// direction taken once per line. A step that leaves the window goes on in the
// window it lands in, which is shown at once; the arithmetic shift floors, so
// a step back past the window's start crosses as many windows as it reaches
// into.
GFX_ALWAYS_INLINE void Step(WindowPos& pos, int32_t delta) {
    int32_t next = int32_t(pos.offset) + delta;
    if (uint32_t(next) <= gfxState.winMask) {
        pos.offset = uint16_t(next);
        return;
    }
    pos.offset = uint16_t(uint16_t(next) & gfxState.winMask);
    pos.window = uint16_t(pos.window + (next >> gfxSteps.addressShift));
    GfxSetWindow(pos.window);
}

// Plots the pixel at pos, whose window GfxAddress or a step has shown, then
// line.steps more, each of bytes bytes (1 for a palette index). A 24-bit pixel
// that straddles a window end costs one move to the next window for its
// later bytes; the line's own window is shown again before the next pixel
// unless a step shows it anyway.
template <uint16_t bytes>
void PlotStepsOf(WindowPos pos, LineSteps line, PixelBytes pixel) {
    const GfxState& s = gfxState;
    uint16_t lastWhole = gfxSteps.lastWholeOffset;
    bool nextWindowShown = false;  // by the last pixel's straddle
    int32_t colStep = line.colForward ? s.bytesPerPixel : -int32_t(s.bytesPerPixel);
    int32_t rowStep = line.rowForward ? s.bytesPerLine : -int32_t(s.bytesPerLine);
    int32_t majorStep = line.alongCols ? colStep : rowStep;
    int32_t minorStep = line.alongCols ? rowStep : colStep;
    for (uint16_t left = line.steps;; --left) {
        if (bytes == 1) {
            WindowStore8(s.winSegment, pos.offset, uint8_t(pixel.bytes));
        } else if (pos.offset > lastWhole) {
            // Its own window is shown: two steps never straddle one window end.
            GfxWritePixelAcross(pos, pixel);
            nextWindowShown = true;
        } else {
            if (nextWindowShown) {
                GfxSetWindow(pos.window);
                nextWindowShown = false;
            }
            WindowStorePixel(s.winSegment, pos.offset, pixel.bytes, bytes);
        }
        if (left == 0) return;
        Step(pos, majorStep);
        if (NextErrorStep(line)) Step(pos, minorStep);
    }
}

void PlotSteps(WindowPos pos, LineSteps line, uint16_t red, uint16_t green, uint16_t blue) {
    PixelBytes pixel = GfxPackPixel(red, green, blue);  // in 8-bit modes too, for its state
    if (gfxState.bitsPerPixel == 8) {
        PlotStepsOf<1>(pos, line, PixelBytes{uint8_t(red), 1});
    } else if (pixel.count == 3) {
        PlotStepsOf<3>(pos, line, pixel);
    } else {
        PlotStepsOf<2>(pos, line, pixel);
    }
}

}  // namespace

void GfxLine(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1,
             uint16_t red, uint16_t green, uint16_t blue) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row0, col0);
    PlotSteps(pos, SetUpSteps(row0, col0, row1, col1), red, green, blue);
}

void GfxLineOnScreen(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1,
                     uint16_t rows, uint16_t cols, uint16_t red, uint16_t green, uint16_t blue) {
    if (!gfxModeServed) return;
    LineSteps line = SetUpSteps(row0, col0, row1, col1);
    // The points inside the screen are one unbroken stretch of the line, as
    // rows and columns each move one way. Find it by the error term alone.
    LineSteps walk = line;
    uint16_t row = row0, col = col0;
    int16_t rowStep = line.rowForward ? 1 : -1, colStep = line.colForward ? 1 : -1;
    bool found = false;
    LineSteps first = line;
    uint16_t firstRow = 0, firstCol = 0, inside = 0;
    for (uint16_t k = 0;; ++k) {
        if (row < rows && col < cols) {
            if (!found) {
                found = true;
                first = walk;
                firstRow = row;
                firstCol = col;
            }
            ++inside;
        } else if (found) {
            break;
        }
        if (k == line.steps) break;
        bool both = NextErrorStep(walk);
        if (line.alongCols || both) col = uint16_t(col + colStep);
        if (!line.alongCols || both) row = uint16_t(row + rowStep);
    }
    if (!found) return;
    first.steps = uint16_t(inside - 1);
    PlotSteps(GfxAddress(firstRow, firstCol), first, red, green, blue);
}
