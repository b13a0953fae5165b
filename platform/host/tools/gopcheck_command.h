// dctest gopcheck [MODE ...] [--fault NAME ...]: GOPCHECK against the
// virtual PC's GOP.
#pragma once

// argv[0] is "gopcheck". Returns the exit status.
int RunGopCheckCommand(int argc, char** argv);
