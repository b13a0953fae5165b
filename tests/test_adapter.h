// A virtual adapter with one mode, its BIOS installed, for tests that drive
// the graphics module directly.
#pragma once
#include <stdint.h>

#include "../gfx/gfx.h"
#include "virtual_pc/adapter.h"
#include "virtual_pc/bios.h"

class TestAdapter {
public:
    explicit TestAdapter(VideoMode mode, AdapterGeometry geometry = {})
        : adapter(TableOf(mode), geometry), bios(adapter, nullptr) {
        InstallBios(&bios);
        gfxState = GfxState{};  // as at program load
    }
    ~TestAdapter() { InstallBios(nullptr); }

    // Sets the mode through the module and forgets the calls that made.
    void SetMode(uint16_t number) {
        GfxSetMode(number);
        ResetCounts();
    }
    void ResetCounts() {
        bios.calls.clear();
        adapter.windowMoves = 0;
    }
    uint32_t VbeCalls(uint16_t ax) const {
        auto it = bios.calls.find(0x100000u | ax);
        return it == bios.calls.end() ? 0 : it->second;
    }
    const uint8_t* Memory() const { return adapter.Memory(); }

    Adapter adapter;
    Bios bios;

private:
    static ModeTable TableOf(VideoMode mode) {
        ModeTable table;
        table.modes.push_back(mode);
        return table;
    }
};
