// Mode numbers given as words to a subcommand (dctest check 111 112).
#pragma once
#include <stdint.h>

#include <string>

// word, a mode number in hexadecimal, added to modes[0..count) of at most
// max: "" once added, or the one-line message why not (not a number, too
// many, given twice).
std::string AddModeWord(const std::string& word, uint16_t modes[], uint16_t& count, uint16_t max);
