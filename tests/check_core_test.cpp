// The self-check's freestanding parts: its CRC against zlib's, the page
// checksum's bytes, and the DOS-style command line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "../check/command_line.h"
#include "../check/crc32.h"
#include "../check/page_crc.h"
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

}  // namespace
