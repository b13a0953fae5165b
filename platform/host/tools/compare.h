// dctest compare: checks a capture of the screen against a reference image
// at the component widths of a mode's depth.
#pragma once

// argv[0] is "compare". Two pictures, or two folders of stage-N.png pictures.
// Prints the verdict on standard output; returns 0 when the pictures agree,
// 1 when they differ (sizes included), 2 when a file cannot be read or the
// arguments are wrong.
int RunCompare(int argc, const char* const* argv);
