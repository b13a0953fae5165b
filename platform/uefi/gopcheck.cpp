// GOPCHECK's run: for every GOP handle with a device path (the console
// splitter's has none) and every mode, the protocol's own answers, then the
// three stages drawn through the frame buffer and through Blt and read back
// by CRC-32 against the golden table; lines in DCCHECK's protocol. The same
// on UEFI firmware and on the virtual PC's.
#include "gopcheck.h"

#include "blt_buffer.h"
#include "bounded_set_mode.h"
#include "gop_mode.h"
#include "output.h"

namespace {

// Indexed by the Verdict's integer value in Emit, so the order must match the enumerators' order.
const char* const kVerdictWords[] = {"PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED", "INFO"};

// Counts modes, not cases. protocolFailed covers the cases of a handle or of the whole run, which
// belong to no mode but still turn the exit status to 1.
struct Tally {
    uint32_t modes, passed, failed, unverified, skipped;
    bool protocolFailed;
};

// Three digits at least, as DCCHECK's VBE numbers: one regular expression
// takes the case lines of both.
Line& ModeName(Line& line, uint32_t number) { return line.Hex(number, kModeDigits).Add("h"); }

// Writes one case line. With a null prefix the mode number leads: mode 3 gives "003h.set-mode
// PASS  640x480x32". Geometry and detail are each left out with their spaces when there is none.
void Emit(const char* prefix, uint32_t number, const char* check, const Finding& f, const char* geometry) {
    Line line;
    if (prefix) {
        line.Add(prefix);
    } else {
        ModeName(line, number);
    }
    line.Add(".").Add(check).Add("  ").Add(kVerdictWords[int(f.verdict)]);
    if (geometry) line.Add("  ").Add(geometry);
    if (!f.detail.Empty()) line.Add("  ").Add(f.detail.Text());
    OutputLine(line);
}

void EmitProtocol(const char* check, const Finding& f, Tally& tally) {
    if (f.verdict == Verdict::kFail) tally.protocolFailed = true;
    Emit("gop", 0, check, f, nullptr);
}

// Only the depth is wanted from LayoutOf here; what it says about whole bytes and its message are
// dropped, as CheckPixelFormat has that case.
void Geometry(Line& line, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    PixelLayout layout;
    bool wholeBytes;
    Line ignored;
    LayoutOf(info, layout, wholeBytes, ignored);
    line.Decimal(info.HorizontalResolution).Add("x").Decimal(info.VerticalResolution).Add("x").Decimal(layout.depth);
}

// Mode->Info, no more than QueryMode's size of it.
void CopyInfo(const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& into) {
    // Zeroed first, so a null Info or one shorter than the structure leaves the fields it lacks at
    // 0.
    into = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION{};
    if (m.Info == nullptr) return;
    UINTN size = m.SizeOfInfo < sizeof into ? m.SizeOfInfo : sizeof into;
    Boot()->CopyMem(&into, m.Info, size);
}

void EmitEnd(const Tally& tally, int status) {
    Line line;
    line.Add("GOPCHECK END  ").Decimal(tally.modes).Add(" modes: ").Decimal(tally.passed).Add(" passed, ")
        .Decimal(tally.failed).Add(" failed, ").Decimal(tally.unverified).Add(" unverified; exit status ")
        .Decimal(uint32_t(status));
    OutputLine(line);
}

const uint8_t kCaseCount = 15;
// The order is fixed by CheckMode, which passes parts of its findings array by index: stages from
// 4, video-to-blt from 7, buffer-to-video from 10. The second Blt stage is thus f[11], printed as
// "buffer-to-video-2". A new case must change kCaseCount and those offsets together.
const char* const kCases[kCaseCount] = {
    "set-mode",          "query-mode",        "pixel-format",      "frame-buffer",    "stage-1",
    "stage-2",           "stage-3",           "video-to-blt-1",    "video-to-blt-2",  "video-to-blt-3",
    "buffer-to-video-1", "buffer-to-video-2", "buffer-to-video-3", "video-fill",      "video-to-video",
};

// A SetMode that did not return: its FAIL, the END line, the run over.
struct Hang {
    Tally* tally;
    uint32_t number;
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* queried;  // null: the start mode's restore
};

Line& AddHang(Line& line) { return line.Add("SetMode did not return in ").Decimal(kSetModeSeconds).Add(" s"); }

// Runs inside the timer's notification while SetMode still spins, so control never comes back to
// CheckMode or CheckHandle. It therefore says here all that they would have said: the case lines,
// the END line and exit status 1.
void Hung(void* context) {
    Hang& hang = *static_cast<Hang*>(context);
    Line line;
    Finding f;
    if (hang.queried == nullptr) {
        f.Fail(AddHang(ModeName(line.Add("SetMode "), hang.number).Add(": ")));
        EmitProtocol("start-mode", f, *hang.tally);
    } else {
        Line geometry;
        Geometry(geometry, *hang.queried);
        f.Fail(AddHang(line));
        Emit(nullptr, hang.number, kCases[0], f, geometry.Text());
        Finding skipped;
        skipped.Skip("SetMode failed");
        // A hung mode gets the same fifteen lines as one whose SetMode returned an error, so a
        // reader of the log finds every case of it.
        for (uint8_t c = 1; c < kCaseCount; ++c) Emit(nullptr, hang.number, kCases[c], skipped, geometry.Text());
        ++hang.tally->modes, ++hang.tally->failed;
    }
    EmitEnd(*hang.tally, 1);
    EndRun(1);
}

// Sets the mode, runs the checks in order over one shared GopMode, then prints all fifteen
// findings and counts the mode once by its worst verdict. The order matters: earlier checks settle
// the layout and whether the frame buffer may be written, and the drawing checks rely on that.
void CheckMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t number, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& queried,
               bool hold, Tally& tally) {
    Finding f[kCaseCount];
    GopMode checked = {};
    checked.gop = gop;
    checked.number = number;
    checked.queried = queried;
    // Lives on this stack frame, which stays valid during BoundedSetMode, the one time Hung can be
    // called with it.
    Hang hang = {&tally, number, &queried};
    EFI_STATUS status = BoundedSetMode(gop, number, Hung, &hang);
    Line line, geometry;
    if (status != EFI_SUCCESS) {
        f[0].Fail(AddStatus(line.Add("SetMode: "), status));
        for (uint8_t c = 1; c < kCaseCount; ++c) f[c].Skip("SetMode failed");
    } else {
        CopyInfo(*gop->Mode, checked.info);
        checked.width = checked.info.HorizontalResolution;
        checked.height = checked.info.VerticalResolution;
        // Starts as allowed and is withdrawn by a check that finds a reason, with the reason put
        // in noFrameBuffer.
        checked.frameBuffer = true;
        checked.hold = hold;
        Geometry(geometry, checked.info);
        checked.geometry = geometry.Text();
        CheckQueryMode(checked, f[1]);
        CheckPixelFormat(checked, f[2]);
        CheckFrameBuffer(checked, f[3]);
        CheckFrameBufferStages(checked, f + 4, f + 7);
        CheckBltStages(checked, f + 10, f[13], f[14]);
    }
    // Mode->Info wasn't copied after a failed SetMode, so the lines show the size QueryMode gave.
    if (status != EFI_SUCCESS) Geometry(geometry, queried);
    Verdict worst = Verdict::kPass;
    for (uint8_t c = 0; c < kCaseCount; ++c) {
        Emit(nullptr, number, kCases[c], f[c], geometry.Text());
        // Rank decides which verdict is worse, not the enumerators' values.
        if (Rank(f[c].verdict) > Rank(worst)) worst = f[c].verdict;
    }
    ++tally.modes;
    if (worst == Verdict::kFail) {
        ++tally.failed;
    } else if (worst == Verdict::kUnverified) {
        ++tally.unverified;
    } else {
        // Everything but FAIL and UNVERIFIED lands here, so a mode whose worst verdict is SKIP or
        // WARN counts as passed.
        ++tally.passed;
    }
}

bool Selected(const Arguments& arguments, uint32_t number) {
    if (arguments.modeCount == 0) return true;
    for (uint16_t i = 0; i < arguments.modeCount; ++i) {
        if (arguments.modes[i] == number) return true;
    }
    return false;
}

// Goes over one GOP in four steps: its own answers, the asked modes it doesn't have, the selected
// modes, and last the return to the mode it started in.
void CheckHandle(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t index, uint32_t count, const Arguments& arguments,
                 Tally& tally) {
    // Both are read before any SetMode, since Mode->Mode changes with each mode checked and start
    // is needed at the end.
    uint32_t maxMode = gop->Mode->MaxMode, start = gop->Mode->Mode;
    Line line;
    Finding handle;
    handle.verdict = Verdict::kInfo;
    handle.Note(line.Add("handle ").Decimal(index + 1).Add(" of ").Decimal(count).Add(", MaxMode ").Decimal(maxMode)
                    .Add(", start mode ").Hex(start, kModeDigits).Add("h"));
    EmitProtocol("handle", handle, tally);

    // Every listed mode must answer QueryMode; a count past the answers is a lie.
    Finding modeCount;
    uint32_t refused = 0;
    for (uint32_t n = 0; n < maxMode; ++n) {
        UINTN size = 0;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        // Success with a null info counts as refused too. A buffer that QueryMode does return is
        // the caller's to free, here and in the loop below.
        if (gop->QueryMode(gop, n, &size, &info) != EFI_SUCCESS || info == nullptr) {
            ++refused;
        } else {
            Boot()->FreePool(info);
        }
    }
    line.Clear();
    if (refused) {
        modeCount.Fail(line.Add("MaxMode ").Decimal(maxMode).Add(", QueryMode refuses ").Decimal(refused).Add(" of them"));
    } else {
        modeCount.Note(line.Decimal(maxMode).Add(" modes"));
    }
    EmitProtocol("mode-count", modeCount, tally);
    for (uint16_t i = 0; i < arguments.modeCount; ++i) {
        // An asked mode past the end gets a SKIP line but enters no count. If no handle has any of
        // the asked modes and nothing fails, tally.modes stays 0 and the run ends with status 4.
        if (arguments.modes[i] < maxMode) continue;
        Finding f;
        line.Clear();
        f.Skip(line.Add("not a mode of this handle: MaxMode ").Decimal(maxMode).Text());
        Emit(nullptr, arguments.modes[i], "set-mode", f, "?x?x?");
    }

    for (uint32_t n = 0; n < maxMode; ++n) {
        if (!Selected(arguments, n)) continue;
        UINTN size = 0;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        EFI_STATUS status = gop->QueryMode(gop, n, &size, &info);
        if (status != EFI_SUCCESS || info == nullptr) {
            Finding f;
            line.Clear();
            f.Fail(AddStatus(line.Add("QueryMode: "), status));
            Emit(nullptr, n, "query-mode", f, "?x?x?");
            // The mode never reaches CheckMode, so it is counted here, as failed.
            ++tally.modes, ++tally.failed;
            continue;
        }
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION queried = {};
        // Copies the smaller of the two sizes: a longer answer from newer firmware is cut, a
        // shorter one leaves zeros.
        Boot()->CopyMem(&queried, info, size < sizeof queried ? size : sizeof queried);
        Boot()->FreePool(info);
        // Listing skips CheckMode and leaves tally.modes alone, which is why RunGopCheck leaves
        // list out of its "nothing checked" status.
        if (arguments.list) {
            Finding f;
            f.verdict = Verdict::kInfo;
            line.Clear();
            Geometry(line, queried);
            Line format;
            f.Note(format.Add(FormatName(queried.PixelFormat)));
            Emit(nullptr, n, "mode", f, line.Text());
            continue;
        }
        CheckMode(gop, n, queried, arguments.hold, tally);
    }

    Finding back;
    Hang hang = {&tally, start, nullptr};
    // Bounded like the others; the null queried in hang makes Hung report a start-mode case
    // instead of a mode's fifteen.
    EFI_STATUS status = BoundedSetMode(gop, start, Hung, &hang);
    line.Clear();
    if (status != EFI_SUCCESS) {
        back.Fail(AddStatus(ModeName(line.Add("SetMode "), start).Add(": "), status));
    } else if (gop->Mode->Mode != start) {
        // A SetMode that returns success must also have moved Mode->Mode to the start mode.
        back.Fail(ModeName(ModeName(line.Add("Mode->Mode "), gop->Mode->Mode).Add(" after SetMode "), start));
    } else {
        back.Note(ModeName(line.Add("mode "), start).Add(" back"));
    }
    EmitProtocol("start-mode", back, tally);
}

void AddVendor(Line& line) {
    const CHAR16* vendor = uefiSystem->FirmwareVendor;
    for (uint16_t i = 0; vendor && vendor[i] && i < 40; ++i) {
        // The vendor string is CHAR16, so what isn't printable ASCII becomes a question mark. The
        // loop stops at 40 characters.
        char c[2] = {vendor[i] < 0x7F && vendor[i] >= 0x20 ? char(vendor[i]) : '?', 0};
        line.Add(c);
    }
    // The major version is in the upper 16 bits and the minor, times ten, in the lower: 00020046h
    // is 2 and 70, printed as 2.7. A last digit is dropped, so 2 and 31 give 2.3.
    uint32_t revision = uefiSystem->Hdr.Revision;
    line.Add(" ").Hex(uefiSystem->FirmwareRevision, 8).Add(", UEFI ").Decimal(revision >> 16).Add(".")
        .Decimal((revision & 0xFFFF) / 10);
}

}  // namespace

int RunGopCheck(const Arguments& arguments, const char* argumentsError) {
    EFI_GUID gopGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, pathGuid = DEVICE_PATH_PROTOCOL;
    UINTN handleCount = 0;
    EFI_HANDLE* handles = nullptr;
    if (Boot()->LocateHandleBuffer(ByProtocol, &gopGuid, nullptr, &handleCount, &handles) != EFI_SUCCESS) {
        // A failed search goes on as no handles, so the BEGIN and END lines are still printed and
        // the status is 2.
        handleCount = 0;
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gops[16];
    uint32_t gopCount = 0;
    // Handles past the sixteenth usable GOP are left out; the array has no room for them.
    for (UINTN i = 0; i < handleCount && gopCount < 16; ++i) {
        VOID* path = nullptr;
        VOID* gop = nullptr;
        if (Boot()->HandleProtocol(handles[i], &pathGuid, &path) != EFI_SUCCESS) continue;
        if (Boot()->HandleProtocol(handles[i], &gopGuid, &gop) != EFI_SUCCESS) continue;
        gops[gopCount++] = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop);
    }
    if (handles) Boot()->FreePool(handles);

    Line line;
    line.Add("GOPCHECK BEGIN  dctest " DCTEST_VERSION ", ");
    AddVendor(line);
    line.Add(", ").Decimal(uint32_t(handleCount)).Add(" GOP handles, ").Decimal(gopCount).Add(" with a device path");
    OutputLine(line);

    Tally tally = {};
    int status = 0;
    // Tested ahead of the handles, so with bad arguments no mode is set.
    if (argumentsError) {
        Finding f;
        f.Fail(argumentsError);
        EmitProtocol("arguments", f, tally);
        status = 2;
    } else if (gopCount == 0) {
        Finding f;
        f.Fail("no GOP handle with a device path");
        EmitProtocol("handles", f, tally);
        status = 2;
    } else {
        for (uint32_t i = 0; i < gopCount; ++i) CheckHandle(gops[i], i, gopCount, arguments, tally);
        bool nothing = tally.modes == 0 && !arguments.list;
        // The first that applies wins: a run with one failed and one unverified mode ends with 1,
        // not 3.
        status = tally.failed || tally.protocolFailed ? 1 : tally.unverified ? 3 : nothing ? 4 : 0;
    }

    EmitEnd(tally, status);
    return status;
}
