// interrupt-vectors: no VBE call of the mode changed a vector but the font
// pointers 1Fh and 43h, which a mode set may move; a change names the
// vector and the call.
#include "check.h"
#include "vbe_call.h"

void CheckInterruptVectors(Finding f[]) {
    if (watch.vectors.Empty()) return;
    Line what;
    f[0].Fail(what.Add("changed: ").Add(watch.vectors.Text()));
}
