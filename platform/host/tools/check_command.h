// dctest check [MODE ...] [--log FILE] [--probe FILE] [--quiet] [--verify LOG]
// [virtual PC options]: DCCHECK on the virtual PC.
#pragma once

// argv[0] is "check". Returns the exit status.
int RunCheckCommand(int argc, char** argv);
