// registers: the registers a VBE call of the mode changed that the function
// does not return (BP, say, or the high half of EAX), by function: a WARN,
// since a careful caller saves them. Functions that changed the same ones
// share a part: "VBE 01h 02h 05h changed BP".
#include "check.h"
#include "vbe_call.h"

void WarnChangedRegisters(uint8_t calls, Finding& f) {
    bool said[kWindowFunctionCall] = {};
    for (uint8_t call = 0; call < calls; ++call) {
        if (said[call] || (!watch.changed[call] && !watch.highHalves[call])) continue;
        Line what;
        NameCall(call, what);
        for (uint8_t other = uint8_t(call + 1); other < calls; ++other) {
            if (watch.changed[other] != watch.changed[call] || watch.highHalves[other] != watch.highHalves[call]) continue;
            what.Add(" ").Hex(other, 2).Add("h");
            said[other] = true;
        }
        AddChanged(call, what.Add(" changed"));
        f.Warn(what);
    }
}

// The window function's are its own check's.
void CheckRegisters(Finding f[]) { WarnChangedRegisters(kWindowFunctionCall, f[0]); }
