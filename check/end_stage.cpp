// DCCHECK's end of a drawing stage: the stage drawing decides (it reads the
// stage back once the stage is drawn), or the computed reference's band.
#include "../patterns/patterns.h"
#include "computed_reference.h"

void EndStage() { SelfCheckStageEnd(); }
