// bios-data-area: no VBE call of the mode changed the BIOS data area but
// its video fields (40:49h-66h, 84h-8Ah, A8h-ABh) and what the timer tick
// and the keyboard change; a change names the address and the call. A
// change of a field DOS or the BIOS defines fails; of reserved bytes only
// (40:A1h-A7h, ACh-EFh: both open VGA BIOSes keep their VBE state at B9h-BBh)
// it is a warning.
#include "check.h"
#include "vbe_call.h"

void CheckBiosDataArea(Finding f[]) {
    if (watch.dataArea.Empty()) return;
    Line what;
    f[0].Add(watch.dataAreaField ? Verdict::kFail : Verdict::kWarn, what.Add("changed: ").Add(watch.dataArea.Text()).Text());
}
