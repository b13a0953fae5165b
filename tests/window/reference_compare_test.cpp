// dctest --reference and dctest compare, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/png_file.h"
#include "../run_dctest.h"

namespace {

// Byte i is (i * 37 + 11) mod 256. As 37 is odd, 256 bytes in a row hold no value twice, so a
// shifted or swapped pixel shows. The pattern depends on the byte index alone: pictures of equal
// width and different height agree in the rows they share.
RgbImage Picture(int width, int height) {
    RgbImage image;
    image.width = width, image.height = height;
    image.rgb.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = uint8_t(i * 37 + 11);
    return image;
}

// Copies the first width pixels of each row. The width must not exceed the image's own, or the
// copy runs into the next row and, on the last row, past the end of the data.
RgbImage LeftPart(const RgbImage& image, int width) {
    RgbImage part;
    part.width = width, part.height = image.height;
    for (int row = 0; row < image.height; ++row) {
        auto start = image.rgb.begin() + ptrdiff_t(row) * image.width * 3;
        part.rgb.insert(part.rgb.end(), start, start + width * 3);
    }
    return part;
}

// Points at the red byte of a pixel, with green and blue after it. Row comes before column and
// neither is checked. In a picture 8 wide, row 2, column 5 starts at byte (2 * 8 + 5) * 3 = 63.
// The pointer is good only while rgb is not resized.
uint8_t* At(RgbImage& image, int row, int col) { return &image.rgb[(size_t(row) * image.width + col) * 3]; }

// Components cut to bits and widened again by filling with zeros, as a
// capture tool that expands colours differently from dctest would.
RgbImage ZeroFilled(RgbImage image, int red, int green, int blue) {
    // For 5 bits, 0xFF << 3 is 0x7F8, which the cast cuts to 0xF8, so the low three bits go. The
    // image came in by value, so the caller's picture keeps them.
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] &= uint8_t(0xFF << (8 - red));
        image.rgb[i + 1] &= uint8_t(0xFF << (8 - green));
        image.rgb[i + 2] &= uint8_t(0xFF << (8 - blue));
    }
    return image;
}

// Replaces an earlier picture of the same name, which the tests use to run case after case. A
// failed write is recorded and the path still returned, since gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::string Save(const std::string& dir, const std::string& name, const RgbImage& image) {
    std::string path = dir + "/" + name;
    EXPECT_TRUE(WritePng(path, image)) << path;
    return path;
}

// Counts line ends, so text after the last newline does not count as a line.
size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Runs each mode twice, once as an ordinary run with --snapshots and once with --reference, and
// wants the same three pictures from both. The ordinary run gives the expected values, so no
// picture is stored with the test.
TEST(Reference, GivesTheSnapshotsOfARun) {
    struct Case {
        std::string mode;
        std::vector<std::string> options;
    };
    const Case kCases[] = {
        {"111", {}},
        {"10D", {"--window-kb", "4", "--granularity-kb", "1"}},
        {"0x112", {"--window-kb", "32", "--granularity-kb", "4"}},
        {"11b", {}},
    };
    for (const Case& c : kCases) {
        // --out makes the folders it needs, as mkdir -p does.
        std::string snapshots = MakeTempDir("snapshots"), reference = MakeTempDir("reference") + "/made/for/it";
        std::vector<std::string> run = {"--headless", "--fast", "--snapshots", snapshots};
        run.insert(run.end(), c.options.begin(), c.options.end());
        // Without the snapshots there is nothing to compare with, so a failure here ends the whole
        // test, later modes included.
        ASSERT_EQ(RunDctest(run, c.mode + "\n    ").status, 0) << c.mode;

        // The same options as in the first run, so that both draw through the same window size and
        // granularity.
        std::vector<std::string> args = {"--reference", c.mode, "--out", reference};
        args.insert(args.end(), c.options.begin(), c.options.end());
        DctestRun made = RunDctest(args, "");
        EXPECT_EQ(made.status, 0) << c.mode << ": " << made.err;
        EXPECT_EQ(made.err, "") << c.mode;
        EXPECT_EQ(Lines(made.out), 1u) << "no dialogue: " << made.out;
        EXPECT_NE(made.out.find(reference + "/stage-1.png to stage-3.png"), std::string::npos) << made.out;
        for (int stage = 1; stage <= 3; ++stage) {
            std::string name = "/stage-" + std::to_string(stage) + ".png", error;
            RgbImage expected, got;
            // ASSERT, as two pictures left unfilled by failed reads could pass for equal below.
            ASSERT_TRUE(ReadPng(snapshots + name, expected, error)) << error;
            ASSERT_TRUE(ReadPng(reference + name, got, error)) << error;
            // The width is compared apart from the bytes because the same bytes could also be rows
            // of another length.
            EXPECT_EQ(got.width, expected.width) << c.mode << name;
            EXPECT_TRUE(got.rgb == expected.rgb) << c.mode << name;
        }
    }
}

TEST(Reference, AModeWithoutTestImagesGetsOneLineAndStatus1) {
    std::string modes = MakeTempDir("modes") + "/modes.txt";
    // The stream is a temporary, closed at the end of this statement, so the list is complete on
    // disk before dctest reads it. The last number of a mode is its bits per pixel, and win=0
    // leaves mode 121h without a window A.
    std::ofstream(modes) << "111 640 480 16\n121 640 480 16 win=0\n123 640 480 32\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first three modes are turned down for their depth or for not being in the adapter's
    // list; the last three fail while the pictures are being made. Both kinds must end alike:
    // status 1, one exact message, nothing on standard output.
    const Case kCases[] = {
        {{"--reference", "105"},
         "dctest: --reference: mode 105h has 8 bits per pixel; the program draws in 15, 16 and 24-bit "
         "modes only\n"},
        {{"--reference", "123", "--modes", modes},
         "dctest: --reference: mode 123h has 32 bits per pixel; the program draws in 15, 16 and 24-bit "
         "modes only\n"},
        {{"--reference", "1FF"}, "dctest: --reference: the adapter has no mode 1FFh (see --list-modes)\n"},
        {{"--reference", "121", "--modes", modes},
         "dctest: --reference: mode 121h gave no test images: This mode has no window A that the program "
         "can draw through.\n"},
        {{"--reference", "111", "--fail-vbe", "00"},
         "dctest: --reference: mode 111h gave no test images: Current configuration does not support "
         "GetSvgaInfo .\n"},
        {{"--reference", "111", "--fail-vbe", "02:1"},
         "dctest: --reference: mode 111h gave no test images: The BIOS did not set VESA mode 0x111h.\n"},
    };
    for (const Case& c : kCases) {
        // Neither the pictures nor the folders made for them are left.
        std::string dir = MakeTempDir("none");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", dir + "/made/for/it"});
        DctestRun run = RunDctest(args, "");
        EXPECT_EQ(run.status, 1) << c.args[1];
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "") << c.args[1];
        // Looks for the topmost folder that --out would have made, which covers the nested folders
        // and pictures under it too.
        EXPECT_FALSE(std::filesystem::exists(dir + "/made")) << c.args[1];
    }
}

// Status 2 stands for a command that cannot be carried out as given, against status 1 for a mode
// without pictures. The last case is a well-formed command whose folder cannot be made under
// /proc. Only the number of message lines is fixed here, not the wording.
TEST(Reference, BadUseEndsWithStatus2) {
    const std::vector<std::vector<std::string>> kCases = {
        {"--reference", "zz", "--out", "x"},
        {"--reference", "111"},
        {"--out", "x"},
        {"--reference", "111", "--out", "x", "--snapshots", "y"},
        {"--reference", "111", "--out", "/proc/none/here"},
    };
    for (const auto& args : kCases) {
        DctestRun run = RunDctest(args, "");
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
    }
}

// One row of the table below. The capture is written to a file before the run, depth is passed as
// the text after --depth, and count need only occur somewhere in the output, so a row may give
// just the start of the verdict.
struct CompareCase {
    const char* why;
    RgbImage capture;
    const char* depth;
    int status;
    std::string count;  // the verdict line
};

// A component counts as different only if it differs in the bits the depth keeps: 5-5-5 at 15,
// 5-6-5 at 16 and the full 8-8-8 at 24. Each changed picture flips bits on one side or the other
// of these limits.
TEST(Compare, CountsPixelsThatDifferAtTheDepthsWidths) {
    RgbImage reference = Picture(8, 6);
    // The green byte here is 64 * 37 + 11 mod 256 = 75, and the flip makes it 79. Cut to 5 bits
    // both give 9; cut to 6 bits they give 18 and 19. Hence a match at 15 bits and one differing
    // pixel at 16.
    RgbImage greenBit2 = reference;
    At(greenBit2, 2, 5)[1] ^= 0x04;  // below 5 bits, within 6
    // Row 5, column 7 is the last pixel of the 8x6 picture, so a comparison that stopped early
    // would miss it at 24 bits.
    RgbImage blueBit0 = reference;
    At(blueBit0, 5, 7)[2] ^= 0x01;
    RgbImage redTop = reference;
    At(redTop, 0, 0)[0] ^= 0x80;
    At(redTop, 3, 1)[0] ^= 0x08;  // the lowest of red's 5 bits
    // In the last two rows the pixels common to both pictures are equal, so only the sizes can
    // tell them apart. The zero-filled rows show that the filling below the kept bits does not
    // matter, while a green cut to 5 bits does at depth 16.
    const CompareCase kCases[] = {
        {"the same picture", reference, "16", 0, "0 of 48 pixels differ at 16 bits per pixel"},
        {"zero-filled 5-5-5 at 15 bits", ZeroFilled(reference, 5, 5, 5), "15", 0, "0 of 48"},
        {"zero-filled 5-6-5 at 16 bits", ZeroFilled(reference, 5, 6, 5), "16", 0, "0 of 48"},
        {"zero-filled 5-5-5 is not 5-6-5", ZeroFilled(reference, 5, 5, 5), "16", 1, ""},
        {"zero-filled at 24 bits", ZeroFilled(reference, 5, 6, 5), "24", 1, ""},
        {"green bit 2 at 15 bits", greenBit2, "15", 0, "0 of 48"},
        {"green bit 2 at 16 bits", greenBit2, "16", 1, "1 of 48 pixels differ at 16 bits per pixel"},
        {"blue bit 0 at 16 bits", blueBit0, "16", 0, "0 of 48"},
        {"blue bit 0 at 24 bits", blueBit0, "24", 1, "1 of 48"},
        {"red bits 7 and 3", redTop, "15", 1, "2 of 48"},
        {"one more row", Picture(8, 7), "24", 1, "sizes differ: capture 8x7, reference 8x6\n"},
        {"one column less", LeftPart(reference, 7), "24", 1, "sizes differ: capture 7x6, reference 8x6\n"},
    };
    std::string dir = MakeTempDir("compare");
    std::string referencePath = Save(dir, "reference.png", reference);
    for (const CompareCase& c : kCases) {
        std::string capture = Save(dir, "capture.png", c.capture);
        DctestRun run = RunDctest({"compare", capture, referencePath, "--depth", c.depth}, "");
        EXPECT_EQ(run.status, c.status) << c.why << "\n" << run.out;
        EXPECT_NE(run.out.find(c.count), std::string::npos) << c.why << "\n" << run.out;
        EXPECT_EQ(run.err, "") << c.why;
    }
}

TEST(Compare, ListsTheFirstPixelsRowFirstWithBothColours) {
    std::string dir = MakeTempDir("compare-list");
    RgbImage reference = Picture(40, 30), capture = reference;
    // The reference pixel starts at byte (17 * 40 + 3) * 3 = 2049, which gives 48, 85, 122. The
    // line expected below therefore ends in #30557a (48,85,122).
    uint8_t* changed = At(capture, 17, 3);
    changed[0] = 0xFF, changed[1] = 0x00, changed[2] = 0x80;
    uint8_t* expected = At(reference, 17, 3);
    DctestRun one = RunDctest({"compare", Save(dir, "a.png", capture), Save(dir, "b.png", reference),
                               "--depth", "24"}, "");
    char line[128];
    std::snprintf(line, sizeof line, "  row 17, column 3: capture #ff0080 (255,0,128), reference #%02x%02x%02x (%u,%u,%u)\n",
                  expected[0], expected[1], expected[2], expected[0], expected[1], expected[2]);
    // The whole output is compared, so with a single difference there must be no closing line that
    // counts further pixels.
    EXPECT_EQ(one.out, "1 of 1200 pixels differ at 24 bits per pixel\n  in rows 17 to 17, columns 3 to 3\n" +
                           std::string(line));

    // The pixel in row 17 stays changed, so 26 pixels now differ. Ten are listed: row 17, column
    // 3, then row 20, columns 0 to 8. That leaves 16 for the last line. Flipping the whole green
    // byte makes the pixels differ at any depth.
    for (int col = 0; col < 25; ++col) At(capture, 20, col)[1] ^= 0xFF;
    DctestRun many = RunDctest({"compare", Save(dir, "a.png", capture), Save(dir, "b.png", reference),
                                "--depth", "16"}, "");
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(Lines(many.out), 13u) << many.out;  // verdict, box, ten pixels, the rest counted
    EXPECT_NE(many.out.find("  in rows 17 to 20, columns 0 to 24\n"), std::string::npos) << many.out;
    EXPECT_NE(many.out.find("  row 17, column 3: "), std::string::npos) << many.out;
    EXPECT_NE(many.out.find("  row 20, column 8: "), std::string::npos) << many.out;
    EXPECT_EQ(many.out.find("  row 20, column 9: "), std::string::npos) << many.out;
    EXPECT_NE(many.out.find("  ... and 16 more\n"), std::string::npos) << many.out;

    // The first 30 rows equal the reference, so the exact output below shows that the sizes are
    // judged before any pixel.
    RgbImage taller = Picture(40, 31);
    DctestRun sizes = RunDctest({"compare", Save(dir, "a.png", taller), Save(dir, "b.png", reference),
                                 "--depth", "24"}, "");
    EXPECT_EQ(sizes.status, 1);
    EXPECT_EQ(sizes.out, "sizes differ: capture 40x31, reference 40x30\n") << "and nothing compared";
}

TEST(Compare, DiffImageDimsMatchesAndMarksDifferences) {
    std::string dir = MakeTempDir("compare-diff");
    RgbImage reference = Picture(30, 20), capture = reference;
    At(capture, 10, 12)[0] ^= 0xF0;
    std::string diffPath = dir + "/diff.png", error;
    DctestRun run = RunDctest({"compare", Save(dir, "a.png", capture), Save(dir, "b.png", reference), "--depth",
                               "15", "--diff", diffPath}, "");
    EXPECT_EQ(run.status, 1);
    RgbImage diff;
    ASSERT_TRUE(ReadPng(diffPath, diff, error)) << error;
    // At does not check its bounds, so a diff of the wrong size must end the test before its
    // pixels are read.
    ASSERT_EQ(diff.width, 30);
    ASSERT_EQ(diff.height, 20);
    // The differing pixel itself is magenta. The yellow one checked next lies four rows above it
    // and two columns to the left.
    EXPECT_EQ(std::vector<uint8_t>(At(diff, 10, 12), At(diff, 10, 12) + 3), (std::vector<uint8_t>{255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(At(diff, 6, 10), At(diff, 6, 10) + 3), (std::vector<uint8_t>{255, 255, 0}))
        << "a ring four pixels out";
    // Two corners far outside the ring and two direct neighbours of the changed pixel inside it:
    // both groups show the reference at a quarter of its brightness. The division drops the
    // remainder, so the first red byte, 11, becomes 2.
    for (auto [row, col] : {std::pair{0, 0}, {10, 13}, {19, 29}, {9, 12}}) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At(diff, row, col)[c], At(reference, row, col)[c] / 4) << row << "," << col;
    }

    DctestRun same = RunDctest({"compare", Save(dir, "a.png", reference), Save(dir, "b.png", reference),
                                "--depth", "16", "--diff", diffPath}, "");
    EXPECT_EQ(same.status, 0);
}

// Status 2 keeps a comparison that never took place apart from status 1, pictures that differ.
// Standard output must stay empty, so that no verdict can be read from it.
TEST(Compare, UnreadableFilesAndBadArgumentsGiveStatus2) {
    std::string dir = MakeTempDir("compare-bad");
    std::string good = Save(dir, "good.png", Picture(4, 4));
    std::string text = dir + "/text.png";
    // The file exists and has a .png name, so it is the contents that must be turned down.
    std::ofstream(text) << "not a picture\n";
    const std::vector<std::vector<std::string>> kCases = {
        {"compare", good, dir + "/missing.png", "--depth", "16"},
        {"compare", text, good, "--depth", "16"},
        {"compare", good, good, "--depth", "32"},
        {"compare", good, good},
        {"compare", good, "--depth", "16"},
        {"compare", good, good, "--depth", "16", "--bogus"},
    };
    for (const auto& args : kCases) {
        DctestRun run = RunDctest(args, "");
        EXPECT_EQ(run.status, 2) << args[2];
        EXPECT_EQ(run.out, "") << args[2];
        EXPECT_NE(run.err, "") << args[2];
    }
}

// Each pixel as a blockWidth x blockHeight block, as a screenshot of the
// scaled window gives it.
RgbImage Scaled(const RgbImage& image, int blockWidth, int blockHeight) {
    RgbImage big;
    big.width = image.width * blockWidth, big.height = image.height * blockHeight;
    // Pixels are appended, so the loops must go row by row. The integer divisions map each one
    // back to its source: with 2x2 blocks, row 5, column 7 comes from row 2, column 3.
    for (int row = 0; row < big.height; ++row) {
        for (int col = 0; col < big.width; ++col) {
            const uint8_t* rgb = &image.rgb[(size_t(row / blockHeight) * image.width + col / blockWidth) * 3];
            big.rgb.insert(big.rgb.end(), rgb, rgb + 3);
        }
    }
    return big;
}

TEST(Compare, AWholeMultipleInBlocksIsReducedOtherSizesStop) {
    std::string dir = MakeTempDir("compare-scaled");
    RgbImage reference = Picture(6, 4);
    std::string referencePath = Save(dir, "reference.png", reference);
    RgbImage changed = reference;
    // In the 2x2 picture this pixel covers rows 6 to 7 and columns 8 to 9. After reducing it
    // counts once, at its place in the reference.
    At(changed, 3, 4)[0] ^= 0x80;
    RgbImage smudged = Scaled(reference, 2, 2);
    // The other three pixels of that block keep their colour, so the block has no single colour to
    // reduce to.
    At(smudged, 5, 7)[2] ^= 0x01;  // one pixel of a block
    struct Case {
        const char* why;
        RgbImage capture;
        int status;
        std::string out;
    };
    // The two factors may differ, as 3x1 shows, but both must be whole: 9x8 is twice as high as
    // 6x4 but only one and a half times as wide. A capture smaller than the reference is not
    // matched by enlarging it.
    const Case kCases[] = {
        {"2x2", Scaled(reference, 2, 2), 0,
         "capture is 2x2 the reference; compared after reducing\n0 of 24 pixels differ at 24 bits per pixel\n"},
        {"3x1", Scaled(reference, 3, 1), 0,
         "capture is 3x1 the reference; compared after reducing\n0 of 24 pixels differ at 24 bits per pixel\n"},
        {"2x2 with a changed pixel", Scaled(changed, 2, 2), 1,
         "capture is 2x2 the reference; compared after reducing\n1 of 24 pixels differ at 24 bits per pixel\n"
         "  in rows 3 to 3, columns 4 to 4\n"},
        {"2x2, one block not of one colour", smudged, 1,
         "sizes differ: capture 12x8, reference 6x4 (2x2 the reference, but not in blocks of one colour)\n"},
        {"not a whole multiple", Picture(9, 8), 1, "sizes differ: capture 9x8, reference 6x4\n"},
        {"smaller", Picture(3, 2), 1, "sizes differ: capture 3x2, reference 6x4\n"},
    };
    for (const Case& c : kCases) {
        DctestRun run = RunDctest({"compare", Save(dir, "capture.png", c.capture), referencePath, "--depth=24"}, "");
        EXPECT_EQ(run.status, c.status) << c.why;
        // Only the beginning is compared, because the case with a changed pixel goes on to list
        // that pixel. Output shorter than expected still fails.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.why;
        EXPECT_EQ(run.err, "") << c.why;
    }
}

TEST(Compare, HelpAndTheOptionsWithTheirValues) {
    DctestRun help = RunDctest({"compare", "--help"}, "");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the help begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: dctest compare CAPTURE.png REFERENCE.png", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    std::string dir = MakeTempDir("compare-options");
    std::string a = Save(dir, "a.png", Picture(4, 4)), diff = dir + "/diff.png";
    DctestRun attached = RunDctest({"compare", a, a, "--depth=16", "--diff=" + diff}, "");
    EXPECT_EQ(attached.status, 0) << attached.err;
    // The picture is compared with itself, so this also shows that --diff writes its file when
    // nothing differs.
    EXPECT_TRUE(std::ifstream(diff).good());

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case kCases[] = {
        {{a, a}, "dctest compare: --depth 15, 16 or 24 is missing (see dctest compare --help)\n"},
        {{a, a, "--depth"}, "dctest compare: --depth needs a value (see dctest compare --help)\n"},
        {{a, a, "--depth=32"}, "dctest compare: --depth takes 15, 16 or 24, not '32' (see dctest compare --help)\n"},
        {{a, a, "--depth", ""}, "dctest compare: --depth takes 15, 16 or 24, not '' (see dctest compare --help)\n"},
        {{a, "--depth", "16"}, "dctest compare: give a capture and a reference (see dctest compare --help)\n"},
        {{a, dir, "--depth", "16"}, "dctest compare: give two pictures or two folders (see dctest compare --help)\n"},
        {{dir, dir, "--depth", "16", "--diff", diff},
         "dctest compare: --diff takes two pictures, not two folders (see dctest compare --help)\n"},
    };
    // The cases leave out the word compare, which is put in front here. Each message is matched in
    // full, so a change to dctest's wording has to be made in the table as well.
    for (const Case& c : kCases) {
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DctestRun run = RunDctest(args, "");
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Compare, TwoFoldersGiveOneLineAStage) {
    std::string captures = MakeTempDir("compare-captures"), references = MakeTempDir("compare-references");
    RgbImage one = Picture(8, 6), two = Picture(8, 6), changed = two;
    // Rows 1 and 4 and columns 2 and 6 are the extremes that the stage-2 line must report as its
    // box.
    At(changed, 1, 2)[1] ^= 0xFF;
    At(changed, 4, 6)[1] ^= 0xFF;
    Save(references, "stage-1.png", one);
    Save(references, "stage-2.png", two);
    Save(references, "stage-3.png", one);
    // Only this stage is enlarged, so the reduction has to be worked out for each pair, not once
    // for the folder.
    Save(captures, "stage-1.png", Scaled(one, 2, 2));
    Save(captures, "stage-2.png", changed);
    Save(captures, "stage-4.png", one);
    Save(captures, "stage-01.png", one);   // not a stage's name
    Save(captures, "notes.png", one);
    DctestRun run = RunDctest({"compare", captures, references, "--depth", "16"}, "");
    EXPECT_EQ(run.status, 1);
    // The lines cover stages found in either folder, in order of number. Each is reported on a
    // single line, where two single pictures would get several, and a missing partner does not
    // stop the stages after it.
    EXPECT_EQ(run.out,
              "stage-1.png: capture is 2x2 the reference; compared after reducing; 0 of 48 pixels differ at 16 "
              "bits per pixel\n"
              "stage-2.png: 2 of 48 pixels differ at 16 bits per pixel, in rows 1 to 4, columns 2 to 6\n"
              "stage-3.png: missing in " + captures + "\n"
              "stage-4.png: missing in " + references + "\n");
    EXPECT_EQ(run.err, "");

    std::string same = MakeTempDir("compare-same");
    for (const char* name : {"stage-1.png", "stage-2.png", "stage-3.png"}) Save(same, name, one);
    DctestRun equal = RunDctest({"compare", same, same, "--depth=24"}, "");
    EXPECT_EQ(equal.status, 0);
    EXPECT_EQ(Lines(equal.out), 3u) << equal.out;

    // Two folders without stages end with status 2, not 0, so that having compared nothing is not
    // taken for a match.
    std::string empty = MakeTempDir("compare-empty");
    DctestRun none = RunDctest({"compare", empty, empty, "--depth=24"}, "");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "dctest compare: no stage-N.png in " + empty + " or " + empty + "\n");
}

}  // namespace
