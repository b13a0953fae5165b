#include "signature.h"

// The block number and a pattern, with the bits a card may drop left clear
// (bit 7 of a 15-bit pixel's high byte; bit 5 of the low byte, the lowest
// green bit at 16 bits, which the pixel format check judges).
void Signature(uint16_t n, uint8_t k, uint8_t out[4]) {
    out[0] = uint8_t((n & 0x1F) | ((n >> 5 & 3) << 6));
    out[1] = uint8_t((n >> 7) & 0x7F);
    out[2] = uint8_t(0x4A ^ k);
    out[3] = uint8_t(0x15 ^ (k << 1));
}

bool Whose(const uint8_t got[4], uint16_t& n, uint8_t& k) {
    n = uint16_t((got[0] & 0x1F) | (got[0] >> 6 & 3) << 5 | (got[1] & 0x7F) << 7);
    k = uint8_t(got[2] ^ 0x4A);
    uint8_t sig[4];
    Signature(n, k, sig);
    return k < 32 && SameBytes(sig, got, 4);
}

bool SameBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

Line& AddBytes(Line& into, const uint8_t* bytes, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) into.Hex(bytes[i], 2);
    return into;
}
