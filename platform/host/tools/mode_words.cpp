#include "mode_words.h"

#include "../../common/mode_words.h"
#include "options.h"

std::string AddModeWord(const std::string& word, uint16_t modes[], uint16_t& count, uint16_t max) {
    uint16_t mode;
    if (!ParseModeWord(word.c_str(), mode)) return "not a mode number in hexadecimal: '" + ShownValue(word) + "'";
    if (count >= max) return "at most " + std::to_string(max) + " modes at a time";
    for (uint16_t k = 0; k < count; ++k) {
        if (modes[k] == mode) return "mode " + ShownValue(word) + " given twice";
    }
    modes[count++] = mode;
    return "";
}
