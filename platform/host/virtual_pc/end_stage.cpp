// One host binary runs both DCTEST and the self-check, so the end of a stage
// is chosen when the run starts rather than at link time as on DOS.
#include "../../../patterns/patterns.h"
#include "../../../run/driver.h"
#include "virtual_pc.h"

void EndStage() {
    VirtualPc& pc = Pc();
    if (pc.endStage) {
        pc.endStage();
    } else {
        ToneAndKeyWait();
    }
}
