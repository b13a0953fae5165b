// The virtual adapter's DAC: 256 entries of red, green and blue, 6 or 8 bits
// wide, behind VBE 08h/09h and the VGA ports 3C7h, 3C8h and 3C9h.
#pragma once
#include <stdint.h>

#include <array>

class Dac {
public:
    typedef std::array<uint8_t, 3> Entry;  // red, green, blue

    Dac() { Reset(); }
    // The default palette (index i read as rrrgggbb, 3-3-2, so that every
    // 8-bit picture shows before a program loads its own), 6 bits wide.
    void Reset();

    // VBE 08h: 8 bits for 8 or more, else 6; returns the width it reports.
    // heldAt6, a fault: a width of 8 is reported, but 6 stay in force.
    uint8_t SetWidth(uint8_t bits, bool heldAt6 = false);
    uint8_t Width() const { return reported_; }
    void ResetWidth() { width_ = reported_ = 6; }

    // An entry as programmed, each component cut to the width in force.
    void Set(uint8_t index, const Entry& rgb);
    const Entry& Get(uint8_t index) const { return entries_[index]; }
    // What the screen shows for an index, 8 bits a component.
    Entry Shown(uint8_t index) const;

    // The VGA ports: 3C8h sets the index to write, 3C7h the one to read;
    // 3C9h takes or gives red, green and blue in turn, then the next index.
    // Reading 3C7h gives the state (00h writing, 03h reading), 3C8h the index.
    void PortOut(uint16_t port, uint8_t value);
    uint8_t PortIn(uint16_t port);

private:
    std::array<Entry, 256> entries_;
    uint8_t width_ = 6, reported_ = 6;
    uint8_t writeIndex_ = 0, readIndex_ = 0, component_ = 0;
    bool reading_ = false;
    Entry latch_ = {0, 0, 0};
};
