// DCCHECK ends each drawing stage by reading it back into its checksum.
#include "../patterns/patterns.h"
#include "read_back.h"

void EndStage() { CheckStageEnd(); }
