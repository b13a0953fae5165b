/*
 * Cuts a command line in place into words, kept as pointers into the caller's buffer, and reads
 * such a word as a hexadecimal mode number.
 */
#include "mode_words.h"

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// A word that runs up to length gets no NUL here, so the caller must have one at text[length].
// Words beyond room are neither stored nor counted.
uint16_t SplitWords(char* text, uint16_t length, const char* words[], uint16_t room) {
    uint16_t count = 0;
    uint16_t i = 0;
    while (i < length) {
        while (i < length && IsBlank(text[i])) text[i++] = '\0';
        if (i >= length) break;
        if (count < room) words[count++] = text + i;
        while (i < length && !IsBlank(text[i])) ++i;
        if (i < length) text[i++] = '\0';
    }
    return count;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseModeWord(const char* word, uint16_t& mode) {
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word += 2;
    uint32_t value = 0;
    uint16_t digits = 0;
    for (; HexDigit(*word) >= 0; ++word, ++digits) value = value * 16 + uint32_t(HexDigit(*word));
    if ((*word == 'h' || *word == 'H')) ++word;
    // The number of digits decides, not the value: 00111 is refused, and so is a bare 0x.
    if (digits == 0 || digits > 4 || *word != '\0') return false;
    mode = uint16_t(value);
    return true;
}
