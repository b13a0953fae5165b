// dctest display [MODE ...] [--out DIR] [virtual PC options]: DISPLAY on the
// virtual PC, and the pictures a correct adapter shows for its cases.
#pragma once

// argv[0] is "display". Returns the exit status.
int RunDisplayCommand(int argc, char** argv);
