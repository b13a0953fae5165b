#include "compare.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "options.h"
#include "png_file.h"

namespace {

const char kUsage[] =
    "Usage: dctest compare CAPTURE.png REFERENCE.png --depth 15|16|18|24 [--diff FILE]\n"
    "       dctest compare CAPTURE-DIR REFERENCE-DIR --depth 15|16|18|24\n"
    "Compares a capture of the screen with a reference image after cutting both\n"
    "to the depth's component widths. A capture a whole number of times the\n"
    "reference's size, in blocks of one colour, is reduced first. Two folders\n"
    "compare their stage-N.png pictures, one line a stage.\n"
    "\n"
    "  --depth 15|16|18|24  the mode's bits per pixel; 18 for an 8-bit mode through\n"
    "                       a 6-bit DAC (24 through an 8-bit one)\n"
    "  --diff FILE          write a picture of the differences (two files only)\n"
    "  --help\n"
    "\n"
    "Exit status: 0 equal, 1 different, 2 bad use or a file that cannot be read.\n";
const int kListed = 10;        // differing pixels printed one by one
const int kRingedMost = 256;   // up to this many differing pixels get a ring in the diff image

struct Widths {
    int red, green, blue;
};

bool WidthsOf(const std::string& depth, Widths& widths) {
    if (depth == "15") widths = {5, 5, 5};
    else if (depth == "16") widths = {5, 6, 5};
    else if (depth == "18") widths = {6, 6, 6};  // an 8-bit mode's DAC of 6 bits
    else if (depth == "24") widths = {8, 8, 8};
    else return false;
    return true;
}

const uint8_t* At(const RgbImage& image, int row, int col) {
    return &image.rgb[(size_t(row) * image.width + col) * 3];
}

// The colour as the mode stores it: each component cut to its top bits.
uint32_t Reduced(const uint8_t* rgb, const Widths& w) {
    return uint32_t(rgb[0] >> (8 - w.red)) << 16 | uint32_t(rgb[1] >> (8 - w.green)) << 8 |
           uint32_t(rgb[2] >> (8 - w.blue));
}

std::string Describe(const uint8_t* rgb, const Widths& w) {
    uint32_t r = Reduced(rgb, w);
    char text[64];
    std::snprintf(text, sizeof text, "#%02x%02x%02x (%u,%u,%u)", rgb[0], rgb[1], rgb[2], unsigned(r >> 16),
                  unsigned((r >> 8) & 0xFF), unsigned(r & 0xFF));
    return text;
}

void Put(RgbImage& image, int row, int col, uint8_t r, uint8_t g, uint8_t b) {
    if (row < 0 || col < 0 || row >= image.height || col >= image.width) return;
    uint8_t* out = &image.rgb[(size_t(row) * image.width + col) * 3];
    out[0] = r, out[1] = g, out[2] = b;
}

// One pixel of each blockWidth x blockHeight block, if every block is of one
// colour (a screenshot of the scaled window).
bool ReduceBlocks(const RgbImage& capture, int blockWidth, int blockHeight, RgbImage& reduced) {
    reduced.width = capture.width / blockWidth;
    reduced.height = capture.height / blockHeight;
    reduced.rgb.assign(size_t(reduced.width) * reduced.height * 3, 0);
    for (int row = 0; row < capture.height; ++row) {
        for (int col = 0; col < capture.width; ++col) {
            const uint8_t* corner = At(capture, row - row % blockHeight, col - col % blockWidth);
            if (!std::equal(corner, corner + 3, At(capture, row, col))) return false;
        }
    }
    for (int row = 0; row < reduced.height; ++row) {
        for (int col = 0; col < reduced.width; ++col) {
            const uint8_t* pixel = At(capture, row * blockHeight, col * blockWidth);
            std::copy(pixel, pixel + 3, &reduced.rgb[(size_t(row) * reduced.width + col) * 3]);
        }
    }
    return true;
}

struct Result {
    std::string sizeNote;  // the reduction, or why the sizes do not compare
    bool sizesDiffer = false;
    uint64_t differing = 0, total = 0;
    int top = 0, left = 0, bottom = 0, right = 0;  // bounding box of the differing pixels
    std::string listed;
};

// Compares at the reference's size; diff, when given, gets the picture of the
// differences.
Result Compare(const RgbImage& captureIn, const RgbImage& reference, const Widths& widths, RgbImage* diff) {
    Result result;
    const RgbImage* capture = &captureIn;
    RgbImage reduced;
    if (captureIn.width != reference.width || captureIn.height != reference.height) {
        char sizes[96];
        std::snprintf(sizes, sizeof sizes, "sizes differ: capture %dx%d, reference %dx%d", captureIn.width,
                      captureIn.height, reference.width, reference.height);
        result.sizeNote = sizes;
        result.sizesDiffer = true;
        bool multiple = captureIn.width % reference.width == 0 && captureIn.height % reference.height == 0 &&
                        captureIn.width >= reference.width && captureIn.height >= reference.height;
        if (!multiple) return result;
        int across = captureIn.width / reference.width, down = captureIn.height / reference.height;
        if (!ReduceBlocks(captureIn, across, down, reduced)) {
            result.sizeNote += " (" + std::to_string(across) + "x" + std::to_string(down) +
                               " the reference, but not in blocks of one colour)";
            return result;
        }
        result.sizeNote = "capture is " + std::to_string(across) + "x" + std::to_string(down) +
                          " the reference; compared after reducing";
        result.sizesDiffer = false;
        capture = &reduced;
    }

    std::vector<bool> differs;
    if (diff) {
        diff->width = reference.width;
        diff->height = reference.height;
        diff->rgb.assign(reference.rgb.size(), 0);
        differs.assign(size_t(reference.width) * reference.height, false);
    }
    result.total = uint64_t(reference.width) * reference.height;
    result.top = reference.height, result.left = reference.width;
    for (int row = 0; row < reference.height; ++row) {
        for (int col = 0; col < reference.width; ++col) {
            const uint8_t* a = At(*capture, row, col);
            const uint8_t* b = At(reference, row, col);
            if (Reduced(a, widths) == Reduced(b, widths)) {
                if (diff) Put(*diff, row, col, uint8_t(b[0] / 4), uint8_t(b[1] / 4), uint8_t(b[2] / 4));
                continue;
            }
            if (diff) differs[size_t(row) * reference.width + col] = true;
            result.top = std::min(result.top, row), result.bottom = std::max(result.bottom, row);
            result.left = std::min(result.left, col), result.right = std::max(result.right, col);
            if (++result.differing <= kListed) {
                result.listed += "  row " + std::to_string(row) + ", column " + std::to_string(col) +
                                 ": capture " + Describe(a, widths) + ", reference " + Describe(b, widths) + "\n";
            }
        }
    }
    if (!diff || result.differing == 0) return result;

    // Differing pixels in magenta; when there are few, each also gets a
    // yellow ring so that a single one is found at a glance.
    for (int pass = result.differing <= kRingedMost ? 0 : 1; pass < 2; ++pass) {
        for (int row = result.top; row <= result.bottom; ++row) {
            for (int col = result.left; col <= result.right; ++col) {
                if (!differs[size_t(row) * diff->width + col]) continue;
                if (pass == 1) {
                    Put(*diff, row, col, 255, 0, 255);
                    continue;
                }
                for (int d = -4; d <= 4; ++d) {
                    Put(*diff, row - 4, col + d, 255, 255, 0);
                    Put(*diff, row + 4, col + d, 255, 255, 0);
                    Put(*diff, row + d, col - 4, 255, 255, 0);
                    Put(*diff, row + d, col + 4, 255, 255, 0);
                }
            }
        }
    }
    return result;
}

std::string Verdict(const Result& result, const std::string& depth) {
    return std::to_string(result.differing) + " of " + std::to_string(result.total) + " pixels differ at " +
           depth + " bits per pixel";
}

std::string Box(const Result& result) {
    return "rows " + std::to_string(result.top) + " to " + std::to_string(result.bottom) + ", columns " +
           std::to_string(result.left) + " to " + std::to_string(result.right);
}

int CompareFiles(const std::string& capturePath, const std::string& referencePath, const std::string& depth,
                 const Widths& widths, const std::string& diffPath) {
    RgbImage capture, reference;
    std::string error;
    if (!ReadPng(capturePath, capture, error) || !ReadPng(referencePath, reference, error)) {
        std::fprintf(stderr, "dctest compare: cannot read %s\n", error.c_str());
        return 2;
    }
    RgbImage diff;
    Result result = Compare(capture, reference, widths, diffPath.empty() ? nullptr : &diff);
    if (!result.sizeNote.empty()) std::printf("%s\n", result.sizeNote.c_str());
    if (result.sizesDiffer) return 1;
    std::printf("%s\n", Verdict(result, depth).c_str());
    if (result.differing > 0) std::printf("  in %s\n", Box(result).c_str());
    std::fputs(result.listed.c_str(), stdout);
    if (result.differing > kListed) {
        std::printf("  ... and %llu more\n", (unsigned long long)(result.differing - kListed));
    }
    if (!diffPath.empty() && !WritePng(diffPath, diff)) {
        std::fprintf(stderr, "dctest compare: cannot write %s\n", diffPath.c_str());
        return 2;
    }
    return result.differing == 0 ? 0 : 1;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The N of every stage-N.png in dir.
std::set<unsigned> StagesIn(const std::string& dir) {
    std::set<unsigned> stages;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return stages;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        const std::string head = "stage-", tail = ".png";
        if (name.size() <= head.size() + tail.size() || name.size() > head.size() + tail.size() + 6 ||
            name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
        stages.insert(unsigned(std::stoul(digits)));
    }
    closedir(listing);
    return stages;
}

int CompareFolders(const std::string& captureDir, const std::string& referenceDir, const std::string& depth,
                   const Widths& widths) {
    std::set<unsigned> captured = StagesIn(captureDir), expected = StagesIn(referenceDir);
    std::set<unsigned> stages = captured;
    stages.insert(expected.begin(), expected.end());
    if (stages.empty()) {
        std::fprintf(stderr, "dctest compare: no stage-N.png in %s or %s\n", captureDir.c_str(),
                     referenceDir.c_str());
        return 2;
    }
    int status = 0;
    for (unsigned stage : stages) {
        std::string name = "stage-" + std::to_string(stage) + ".png";
        if (!captured.count(stage) || !expected.count(stage)) {
            std::printf("%s: missing in %s\n", name.c_str(),
                        (captured.count(stage) ? referenceDir : captureDir).c_str());
            status = std::max(status, 1);
            continue;
        }
        RgbImage capture, reference;
        std::string error;
        if (!ReadPng(captureDir + "/" + name, capture, error) ||
            !ReadPng(referenceDir + "/" + name, reference, error)) {
            std::printf("%s: cannot read %s\n", name.c_str(), error.c_str());
            status = 2;
            continue;
        }
        Result result = Compare(capture, reference, widths, nullptr);
        std::string line = name + ": ";
        if (!result.sizeNote.empty()) line += result.sizeNote;
        if (!result.sizesDiffer) {
            if (!result.sizeNote.empty()) line += "; ";
            line += Verdict(result, depth);
            if (result.differing > 0) line += ", in " + Box(result);
        }
        std::printf("%s\n", line.c_str());
        if (result.sizesDiffer || result.differing > 0) status = std::max(status, 1);
    }
    return status;
}

// At most 40 characters of a value, control characters as '?'.
std::string Shown(const std::string& text) {
    std::string shown = text.substr(0, 40);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

int Bad(const std::string& why) {
    std::fprintf(stderr, "dctest compare: %s (see dctest compare --help)\n", why.c_str());
    return 2;
}

}  // namespace

int RunCompare(int argc, const char* const* argv) {
    std::string paths[2], depth, diffPath;
    bool depthGiven = false;
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return HelpWritten("dctest compare");
        }
        std::string name = arg, value;
        bool attached = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            attached = true;
        }
        if (name == "--depth" || name == "--diff") {
            if (!attached) {
                if (i + 1 >= argc) return Bad(name + " needs a value");
                value = argv[++i];
            }
            if (name == "--depth") {
                depth = value;
                depthGiven = true;
            } else {
                if (value.empty()) return Bad("--diff needs a path");
                diffPath = value;
            }
        } else if (arg.compare(0, 2, "--") != 0 && !arg.empty() && pathCount < 2) {
            paths[pathCount++] = arg;
        } else {
            return Bad("unexpected argument '" + Shown(arg) + "'");
        }
    }
    if (pathCount != 2) return Bad("give a capture and a reference");
    Widths widths;
    if (!depthGiven) return Bad("--depth 15, 16, 18 or 24 is missing");
    if (!WidthsOf(depth, widths)) return Bad("--depth takes 15, 16, 18 or 24, not '" + Shown(depth) + "'");

    bool folders[2] = {IsDirectory(paths[0]), IsDirectory(paths[1])};
    if (folders[0] != folders[1]) return Bad("give two pictures or two folders");
    if (folders[0]) {
        if (!diffPath.empty()) return Bad("--diff takes two pictures, not two folders");
        return CompareFolders(paths[0], paths[1], depth, widths);
    }
    return CompareFiles(paths[0], paths[1], depth, widths, diffPath);
}
