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

GFX_ALWAYS_INLINE void StepCol(WindowPos& pos, const LineSteps& line) {
    if (line.colForward) {
        GfxStepForward(pos, gfxState.bytesPerPixel);
    } else {
        GfxStepBack(pos, gfxState.bytesPerPixel);
    }
}

GFX_ALWAYS_INLINE void StepRow(WindowPos& pos, const LineSteps& line) {
    if (line.rowForward) {
        GfxStepForward(pos, gfxState.bytesPerLine);
    } else {
        GfxStepBack(pos, gfxState.bytesPerLine);
    }
}

// Plots the pixel at pos, whose window GfxAddress or a step has shown, then
// line.steps more. A 24-bit pixel that straddles a window end costs one move to
// the next window for its later bytes; the line's own window is shown again
// before the next pixel unless a step shows it anyway.
void PlotSteps(WindowPos pos, LineSteps line, uint16_t red, uint16_t green, uint16_t blue) {
    const GfxState& s = gfxState;
    bool oneByte = s.bitsPerPixel == 8;
    uint8_t index = uint8_t(red);
    PixelBytes pixel = GfxPackPixel(red, green, blue);
    uint16_t lastWhole = gfxSteps.lastWholeOffset;
    bool nextWindowShown = false;  // by the last pixel's straddle
    for (uint16_t left = line.steps;; --left) {
        if (oneByte) {
            WindowStore8(s.winSegment, pos.offset, index);
        } else if (pos.offset > lastWhole) {
            // Its own window is shown: two steps never straddle one window end.
            GfxWritePixelAcross(pos, pixel);
            nextWindowShown = true;
        } else {
            if (nextWindowShown) {
                GfxSetWindow(pos.window);
                nextWindowShown = false;
            }
            GfxWritePixel(pos.offset, pixel);
        }
        if (left == 0) return;
        if (line.alongCols) {
            StepCol(pos, line);
            if (NextErrorStep(line)) StepRow(pos, line);
        } else {
            StepRow(pos, line);
            if (NextErrorStep(line)) StepCol(pos, line);
        }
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
