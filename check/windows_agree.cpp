// windows-agree: where both windows are there, bytes written through one
// are read through the other at the same position, each way the windows'
// rights allow.
#include "check.h"
#include "granule_walk.h"

namespace {

const uint8_t kReadable = 0x02, kWritable = 0x04;

}  // namespace

void CheckWindowsAgree(Finding f[]) {
    const ModeInfoBlock& info = mode.info;
    WindowRef a = {0, info.WinASegment}, b = {1, info.WinBSegment};
    Line failure;
    if ((info.WinAAttributes & kWritable) && (info.WinBAttributes & kReadable) && !WalkGranules(a, b, failure)) {
        return f[0].Fail(failure);
    }
    if ((info.WinBAttributes & kWritable) && (info.WinAAttributes & kReadable) && !WalkGranules(b, a, failure)) {
        return f[0].Fail(failure);
    }
}
