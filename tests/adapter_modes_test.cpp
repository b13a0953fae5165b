#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "virtual_pc/adapter.h"
#include "run_dctest.h"

namespace {

ModeTable DosboxTable() {
    std::ifstream file(TestData("dosbox-0.74-s3.txt"));
    std::stringstream text;
    text << file.rdbuf();
    ModeTable table;
    std::string error;
    EXPECT_TRUE(ParseModeTable(text.str(), "dosbox-0.74-s3.txt", table, error)) << error;
    return table;
}

// DOSBox lists OEM modes above 1FFh; a number the table lists is served as
// it is, flag bits beyond keep-memory are not.
TEST(AdapterModes, ServesTheNumbersTheTableLists) {
    Adapter adapter(DosboxTable(), AdapterGeometry{});
    struct Case {
        uint16_t number;
        bool served;
    };
    const Case kCases[] = {
        {0x111, true},  {0x8111, true},   // keep memory is a flag
        {0x209, true},  {0x20A, true},  {0x224, true}, {0x8224, true},
        {0x4111, false},                  // linear frame buffer
        {0x4209, false}, {0x0311, false}, {0x0118, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(adapter.Find(c.number) != nullptr, c.served) << std::hex << c.number;
    }
    ASSERT_TRUE(adapter.SetMode(0x209));
    EXPECT_EQ(adapter.CurrentMode()->width, 1152);
}

}  // namespace
