// The self-check's freestanding parts: its CRC against zlib's, the page
// checksum's bytes, the timer's laps and the DOS-style command line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "../check/command_line.h"
#include "../check/crc32.h"
#include "../check/page_crc.h"
#include "../check/stage_drawing.h"
#include "../check/stopwatch.h"
#include "../platform/common/mode_words.h"

namespace {

uint32_t ZlibCrc(const std::vector<uint8_t>& bytes) {
    return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
}

TEST(Crc32, AgreesWithZlib) {
    std::mt19937 random(1958);
    std::vector<std::vector<uint8_t>> inputs = {{}, {0}, {0xFF, 0xFF, 0xFF, 0xFF}};
    std::string check = "123456789";
    inputs.emplace_back(check.begin(), check.end());
    for (size_t size : {1u, 3u, 511u, 4096u, 65535u}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = uint8_t(random());
        inputs.push_back(bytes);
    }
    for (const auto& bytes : inputs) {
        EXPECT_EQ(Crc32(0, bytes.data(), uint16_t(bytes.size())), ZlibCrc(bytes)) << bytes.size() << " bytes";
    }
    EXPECT_EQ(Crc32(0, inputs[3].data(), 9), 0xCBF43926u);  // the standard check value
}

TEST(Crc32, ContinuesAcrossPieces) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += 512) {
        crc = Crc32(crc, bytes.data() + at, uint16_t(std::min<size_t>(512, bytes.size() - at)));
    }
    EXPECT_EQ(crc, ZlibCrc(bytes));
}

TEST(Crc32Masked, MasksAlternateBytesFromTheFirst) {
    std::mt19937 random(1993);
    for (uint16_t mask : {0xFFFF, 0x7FFF, 0xFF7F, 0x0000}) {
        for (size_t size : {1u, 2u, 17u, 4096u}) {
            std::vector<uint8_t> bytes(size), masked(size);
            for (size_t i = 0; i < size; ++i) {
                bytes[i] = uint8_t(random());
                masked[i] = uint8_t(bytes[i] & (i % 2 ? mask >> 8 : mask));
            }
            EXPECT_EQ(Crc32Masked(0, bytes.data(), uint32_t(size), mask), ZlibCrc(masked)) << std::hex << mask << " " << size;
        }
    }
}

// A page in plain memory: rows bytesPerLine apart.
struct Page {
    std::vector<uint8_t> bytes;
    uint32_t bytesPerLine;
};

void PageRow(uint16_t y, uint16_t from, uint8_t* into, uint16_t count, void* context) {
    const Page& page = *static_cast<const Page*>(context);
    for (uint16_t i = 0; i < count; ++i) into[i] = page.bytes[y * page.bytesPerLine + from + i];
}

TEST(PageCrc, CoversTheVisiblePixelsOnly) {
    // 3x2 pixels at 16 bits with lines padded to 8 bytes: the padding is not summed.
    Page page{{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xDD, 0xDD}, 8};
    std::vector<uint8_t> visible = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(PageCrc(3, 2, 16, PageRow, &page), ZlibCrc(visible));
    // At 24 bits two pixels fill the same six bytes a row.
    EXPECT_EQ(PageCrc(2, 2, 24, PageRow, &page), ZlibCrc(visible));
}

TEST(PageCrc, IgnoresBit15Of15BitPixelsOnly) {
    Page page{{0x11, 0x22, 0x33, 0x44}, 4};
    uint32_t clean = PageCrc(2, 1, 15, PageRow, &page);
    EXPECT_EQ(clean, ZlibCrc({0x11, 0x22, 0x33, 0x44}));
    page.bytes[1] |= 0x80;
    page.bytes[3] |= 0x80;
    EXPECT_EQ(PageCrc(2, 1, 15, PageRow, &page), clean);
    EXPECT_NE(PageCrc(2, 1, 16, PageRow, &page), clean);
    page.bytes[0] |= 0x80;  // a low byte's bit 7 is green
    EXPECT_NE(PageCrc(2, 1, 15, PageRow, &page), clean);
}

struct CommandCase {
    std::string line;
    CommandLine result;
    std::vector<uint16_t> modes;
    std::string log, probe;
    bool quiet;
};

TEST(CommandLine, DosConventions) {
    const CommandCase cases[] = {
        {"", CommandLine::kRun, {}, "", "", false},
        {" 111 112h\t0x113 11aH\r", CommandLine::kRun, {0x111, 0x112, 0x113, 0x11A}, "", "", false},
        {"/LOG C:\\CHECK.LOG", CommandLine::kRun, {}, "C:\\CHECK.LOG", "", false},
        {"-log out.txt 117 /Probe card.txt /q", CommandLine::kRun, {0x117}, "out.txt", "card.txt", true},
        {"/Q 111", CommandLine::kRun, {0x111}, "", "", true},
        {"/?", CommandLine::kUsage, {}, "", "", false},
        {"111 -?", CommandLine::kUsage, {0x111}, "", "", false},
        {"/LOG", CommandLine::kBad, {}, "", "", false},
        {"/PROBE", CommandLine::kBad, {}, "", "", false},
        {"/X", CommandLine::kBad, {}, "", "", false},
        {"zz", CommandLine::kBad, {}, "", "", false},
        {"12345", CommandLine::kBad, {}, "", "", false},
        {"111hh", CommandLine::kBad, {}, "", "", false},
        {"0x", CommandLine::kBad, {}, "", "", false},
        {"111 0x111", CommandLine::kBad, {}, "", "", false},
    };
    for (const CommandCase& c : cases) {
        std::string text = c.line;
        const char* words[16];
        uint16_t count = SplitWords(&text[0], uint16_t(text.size()), words, 16);
        CheckOptions options;
        Line error;
        CommandLine result = ParseCommandLine(words, count, options, error);
        EXPECT_EQ(result, c.result) << "'" << c.line << "': " << error.Text();
        if (result == CommandLine::kBad) {
            EXPECT_FALSE(error.Empty()) << c.line;
            continue;
        }
        EXPECT_EQ(std::vector<uint16_t>(options.modes, options.modes + options.modeCount), c.modes) << c.line;
        EXPECT_EQ(options.logPath ? options.logPath : "", c.log) << c.line;
        EXPECT_EQ(options.probePath ? options.probePath : "", c.probe) << c.line;
        EXPECT_EQ(options.quiet, c.quiet) << c.line;
    }
}

// TimerTicks() readings: the BIOS's tick count above the timer's count in
// its period (65536 steps of 1193182 Hz).
uint32_t At(uint32_t biosTicks, uint32_t within) { return biosTicks << 16 | within; }

TEST(Stopwatch, LapsCountTheTimerThroughLostAndLateTicks) {
    struct Lap {
        uint32_t last, now, ticks;
        const char* why;
    } const kLaps[] = {
        {At(7, 100), At(7, 30100), 30000, "within one period"},
        {At(7, 60000), At(8, 5536), 11072, "across the count's wrap, the tick counted"},
        {At(7, 60000), At(7, 5536), 11072, "across the wrap, the tick lost (QEMU during VBE calls)"},
        {At(7, 60000), At(0, 5536), 11072, "the tick count set back at midnight: the wrap by the count"},
        {At(7, 100), At(10, 200), 3 * 65536 + 100, "three periods, each tick counted"},
        {At(7, 100), At(8, 30100), 30000, "the wrap before the last reading, its tick counted after it"},
        {At(0xFFFF, 65000), At(0x10000, 1000), 1536, "the tick count past 16 bits"},
        {At(7, 100), At(7, 100), 0, "no time"},
    };
    for (const Lap& lap : kLaps) EXPECT_EQ(LapTicks(lap.last, lap.now), lap.ticks) << lap.why;
}

// Timer ticks: 1193182 a second.
const uint32_t kMs = 1193;

TEST(ClipPays, WhereWindowMovesCostMoreThanTheDrawingsOnceAWindow) {
    struct Case {
        uint32_t windows, moves, drawTicks, sixteenMoves;
        bool pays;
        const char* why;
    } const kCases[] = {
        // 112h's stage 3: 125,442 moves, 15 windows.
        {15, 125442, 200 * kMs, 16 * 144 * kMs / 1000, true, "QEMU std: 144 us a move"},
        {15, 125442, 1500 * kMs, 16 * 36 * kMs / 1000, false, "Bochs: 36 us a move, a slow drawing"},
        {15, 4642, 2 * kMs, 16 * 144 * kMs / 1000, true, "the scatter under QEMU"},
        {15, 4642, 60 * kMs, 16 * 1 * kMs / 1000, false, "DOSBox: moves next to free"},
        {1, 40, 5 * kMs, 3, true, "one window: the drawing once, no move"},
        {15, 125442, 200 * kMs, 0, false, "the moves not timed yet"},
        {201, 125442, 1, 16 * 144 * kMs, false, "more windows than drawings allowed"},
        {15, 15, 1, 16 * 144 * kMs, false, "no more moves than windows"},
        {200, 40000000, 4000 * kMs, 16 * 144 * kMs / 1000, true, "products past 32 bits"},
    };
    for (const Case& c : kCases) EXPECT_EQ(ClipPays(c.windows, c.moves, c.drawTicks, c.sixteenMoves), c.pays) << c.why;
}

}  // namespace
