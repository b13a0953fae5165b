#include "dac.h"

void Dac::Reset() {
    for (int i = 0; i < 256; ++i) {
        entries_[i] = Entry{uint8_t(((i >> 5) & 7) * 63 / 7), uint8_t(((i >> 2) & 7) * 63 / 7),
                            uint8_t((i & 3) * 63 / 3)};
    }
    ResetWidth();
}

uint8_t Dac::SetWidth(uint8_t bits, bool heldAt6) {
    reported_ = bits >= 8 ? 8 : 6;
    width_ = heldAt6 ? 6 : reported_;
    return reported_;
}

void Dac::Set(uint8_t index, const Entry& rgb) {
    uint8_t mask = width_ == 8 ? 0xFF : 0x3F;
    entries_[index] = Entry{uint8_t(rgb[0] & mask), uint8_t(rgb[1] & mask), uint8_t(rgb[2] & mask)};
}

Dac::Entry Dac::Shown(uint8_t index) const {
    Entry out = entries_[index];
    if (width_ == 6) {
        for (uint8_t& c : out) c = uint8_t(c << 2 | c >> 4);
    }
    return out;
}

void Dac::PortOut(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C7:
            readIndex_ = value, component_ = 0, reading_ = true;
            break;
        case 0x3C8:
            writeIndex_ = value, component_ = 0, reading_ = false;
            break;
        case 0x3C9:
            latch_[component_++] = value;
            if (component_ == 3) {
                Set(writeIndex_++, latch_);
                component_ = 0;
            }
            break;
        default:
            break;
    }
}

uint8_t Dac::PortIn(uint16_t port) {
    switch (port) {
        case 0x3C7:
            return reading_ ? 0x03 : 0x00;
        case 0x3C8:
            return writeIndex_;
        case 0x3C9: {
            uint8_t value = entries_[readIndex_][component_++];
            if (component_ == 3) ++readIndex_, component_ = 0;
            return value;
        }
        default:
            return 0xFF;
    }
}
