// DCCHECK's end of a drawing stage: the stage drawing decides (it reads the
// stage back once the stage is drawn).
#include "../patterns/patterns.h"
#include "stage_drawing.h"

void EndStage() { StageDrawingEnd(); }
