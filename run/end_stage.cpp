// DCTEST ends each drawing stage with the tone signal and a key wait.
#include "../patterns/patterns.h"
#include "driver.h"

void EndStage() { ToneAndKeyWait(); }
