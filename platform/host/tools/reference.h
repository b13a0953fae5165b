// dctest --reference MODE --out DIR: the three stage images of one mode, drawn
// by the program itself on the virtual PC with a scripted reply, a fast clock
// and no output, so that they are the very pictures of a run.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "virtual_pc/virtual_pc.h"

// Turns the options into a silent scripted run (fast clock, no window, the
// images into DIR) and returns the input to run it from: the reply line, after
// which every key wait is satisfied at once. -1 with a reason in error.
int PrepareReference(HostOptions& options, std::string& error);

// The mode number --reference names.
uint16_t ReferenceModeNumber(const HostOptions& options);

// Ends the process with status 1 and a one-line reason when the adapter has
// no such mode or the program draws nothing in its depth.
void CheckReferenceMode(VirtualPc& pc, const HostOptions& options);

// Runs the program and ends the process: status 0 with a line naming the
// images, or 1 with a one-line reason when the mode gets no test images; the
// images it wrote are then removed, and the folders of madeFolders (made for
// --out, outermost first).
[[noreturn]] void RunReference(VirtualPc& pc, const HostOptions& options,
                               const std::vector<std::string>& madeFolders);
