#include "vbe_call.h"

#include "../platform/check_platform.h"
#include "../platform/vbe.h"
#include "mode_context.h"

Watch watch;

namespace {

uint16_t Field(const Registers& r, int i) {
    const uint16_t fields[] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es};
    return fields[i];
}

// ---- The tables in low memory, compared before and after each call.

struct Span {
    uint16_t from, to;  // [from, to) of the segment
};
const uint16_t kVectorSegment = 0x0000, kDataSegment = 0x0040;
// Vectors 1Fh and 43h (font pointers) may move with a mode set.
const Span kVectorSpans[] = {{0x000, 0x07C}, {0x080, 0x10C}, {0x110, 0x400}};
// Left out: the keyboard's flags and buffer (17h-3Dh, 71h, 96h-97h), the
// floppy motor the timer tick turns off (3Fh-40h), the video fields
// (49h-66h, 84h-8Ah, A8h-ABh) and the tick count (6Ch-70h). The fields DOS
// and the BIOS define come first, the reserved bytes (A1h-A7h, ACh-EFh,
// where VGA BIOSes keep state of their own) last: a call that changes both
// is blamed for the field.
const Span kDataSpans[] = {{0x00, 0x17}, {0x3E, 0x3F}, {0x41, 0x49}, {0x67, 0x6C}, {0x72, 0x84},
                           {0x8B, 0x96}, {0x98, 0xA1}, {0xF0, 0x100}, {0xA1, 0xA8}, {0xAC, 0xF0}};

uint8_t vectors[0x400], dataArea[0x100];
uint8_t vectorsSaid[32], bytesSaid[32];  // a bit each: its change is in the watch's lines

// Whether bit n of a 256-bit set was clear; it is set now.
bool First(uint8_t* said, uint8_t n) {
    uint8_t bit = uint8_t(1u << (n & 7));
    if (said[n >> 3] & bit) return false;
    said[n >> 3] = uint8_t(said[n >> 3] | bit);
    return true;
}
bool stale;  // something else than a watched call may have run since the last

struct Change {
    int32_t at;           // the first watched byte that differs from the copy, or -1
    uint8_t was, is;
};

// The whole table compared at once first, since mostly nothing changed; the
// copy is brought up to date either way.
Change Changed(uint16_t segment, uint8_t* copy, uint16_t size, const Span* spans, uint8_t count) {
    Change first = {-1, 0, 0};
    uint16_t at;
    if (!FarDiffer(segment, 0, copy, size, at)) return first;
    for (uint8_t i = 0; i < count && first.at < 0; ++i) {
        uint16_t length = uint16_t(spans[i].to - spans[i].from);
        if (FarDiffer(segment, spans[i].from, copy + spans[i].from, length, at)) {
            first = {int32_t(spans[i].from) + at, copy[spans[i].from + at], 0};
        }
    }
    FarRead(segment, 0, copy, size);
    if (first.at >= 0) first.is = copy[first.at];
    return first;
}

const uint8_t kSpanCount = sizeof kVectorSpans / sizeof kVectorSpans[0];
const uint8_t kDataSpanCount = sizeof kDataSpans / sizeof kDataSpans[0];

// Before a call: what changed since the last one is nobody's business here.
void Refresh() {
    if (!stale) return;
    Changed(kVectorSegment, vectors, sizeof vectors, kVectorSpans, kSpanCount);
    Changed(kDataSegment, dataArea, sizeof dataArea, kDataSpans, kDataSpanCount);
    stale = false;
}

void Append(Line& into, const Line& what) {
    if (!into.Empty()) into.Add("; ");
    into.Add(what.Text());
}

// After a call: a change is the call's, said with the byte it was and is.
void Blame(uint8_t call) {
    Change vector = Changed(kVectorSegment, vectors, sizeof vectors, kVectorSpans, kSpanCount);
    Change data = Changed(kDataSegment, dataArea, sizeof dataArea, kDataSpans, kDataSpanCount);
    Line what;
    if (vector.at >= 0 && First(vectorsSaid, uint8_t(vector.at / 4))) {
        what.Add("INT ").Hex(uint32_t(vector.at) / 4, 2).Add("h (byte ").Decimal(uint32_t(vector.at) % 4).Add(" ")
            .Hex(vector.was, 2).Add("h to ").Hex(vector.is, 2).Add("h) by ");
        NameCall(call, what);
        Append(watch.vectors, what);
    }
    what.Clear();
    if (data.at >= 0 && First(bytesSaid, uint8_t(data.at))) {
        bool reserved = data.at >= 0xA1 && data.at < 0xF0;
        watch.dataAreaField = watch.dataAreaField || !reserved;
        what.Add("40:").Hex(uint32_t(data.at), 2).Add("h (").Hex(data.was, 2).Add("h to ").Hex(data.is, 2)
            .Add(reserved ? "h, reserved) by " : "h) by ");
        NameCall(call, what);
        Append(watch.dataArea, what);
    }
}

void Note(uint8_t call, const Registers& in, const Registers& out, uint16_t returned, uint8_t highs) {
    watch.highHalves[call] = uint8_t(watch.highHalves[call] | highs);
    for (int i = 0; i < 9; ++i) {
        uint16_t bit = uint16_t(1u << i);
        if (!(returned & bit) && Field(in, i) != Field(out, i)) watch.changed[call] = uint16_t(watch.changed[call] | bit);
    }
}

uint8_t scratch[16];

}  // namespace

void WatchStale() { stale = true; }

void ResetWatch() {
    stale = false;
    for (uint8_t i = 0; i < kWatchedCalls; ++i) watch.changed[i] = 0, watch.highHalves[i] = 0;
    watch.vectors.Clear();
    watch.dataArea.Clear();
    watch.dataAreaField = false;
    for (uint8_t i = 0; i < 32; ++i) vectorsSaid[i] = bytesSaid[i] = 0;
    FarRead(kVectorSegment, 0, vectors, sizeof vectors);
    FarRead(kDataSegment, 0, dataArea, sizeof dataArea);
}

void NameCall(uint8_t call, Line& into) {
    if (call == kWindowFunctionCall) {
        into.Add("the window function");
    } else {
        into.Add("VBE ").Hex(call, 2).Add("h");
    }
}

bool AddChanged(uint8_t call, Line& into) {
    static const char* const kNames[] = {"AX", "BX", "CX", "DX", "BP", "SI", "DI", "DS", "ES"};
    if (!watch.changed[call] && !watch.highHalves[call]) return false;
    for (uint8_t i = 0; i < 9; ++i) {
        if (watch.changed[call] & (1u << i)) into.Add(" ").Add(kNames[i]);
    }
    for (uint8_t i = 0; i < 7; ++i) {
        if (watch.highHalves[call] & (1u << i)) into.Add(" ").Add(kHighHalfNames[i]);
    }
    return true;
}

FarPtr NoBuffer() { return FarAddress(scratch, sizeof scratch); }

Registers CallVbe(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, FarPtr buffer, uint16_t returned) {
    Registers in = {};
    in.ax = ax, in.bx = bx, in.cx = cx, in.dx = dx;
    in.bp = 0x4250, in.si = 0x5349;
    in.di = buffer.offset, in.es = buffer.segment, in.ds = buffer.segment;
    Registers out = in;
    Refresh();
    uint8_t highs = CallVideoBiosWatchingHighHalves(out);
    uint8_t function = LowByte(ax);  // 00h to 0Ah, below kWindowFunctionCall
    Blame(function);
    Note(function, in, out, returned, highs);
    return out;
}

bool CallWindowFunction(uint32_t pointer, uint8_t window, uint16_t position, bool& unbalanced) {
    Registers in = {};
    in.ax = 0x4F05, in.bx = window, in.cx = 0x4358, in.dx = position;
    in.bp = 0x4250, in.si = 0x5349, in.di = 0x4449;
    FarPtr buffer = NoBuffer();
    in.ds = in.es = buffer.segment;
    Registers out = in;
    FarPtr target = {uint16_t(pointer), uint16_t(pointer >> 16)};
    uint8_t highs = 0;
    Refresh();
    if (!CallFarWatchingHighHalves(target, out, highs, unbalanced)) return false;
    Blame(kWindowFunctionCall);
    Note(kWindowFunctionCall, in, out, kAx | kDx, highs);
    mode.position[window & 1] = position;
    return true;
}

bool SetWindow(uint8_t window, uint16_t position) {
    Registers r = CallVbe(kVbeWindowControl, window, 0, position, NoBuffer(), kAx);
    mode.position[window & 1] = r.ax == kVbeOk ? position : kUnknownPosition;
    return r.ax == kVbeOk;
}

bool GetWindow(uint8_t window, uint16_t& position) {
    Registers r = CallVbe(kVbeWindowControl, uint16_t(0x0100 | window), 0, 0, NoBuffer(), kAx | kDx);
    position = r.dx;
    return r.ax == kVbeOk;
}
