#include "check_log.h"

#include <map>
#include <regex>

#include "options.h"

namespace {

// The case regex of the documentation, with INFO beside the results and the
// detail taken apart; std::regex has no named groups.
const std::regex kLine(R"(((?:([0-9A-F]{3,4})h|bios)\.([a-z0-9-]+))  (PASS|FAIL|WARN|SKIP|UNVERIFIED|INFO)(?:  (.+))?)");
// As VBE 01h gave it: 16-bit sizes, an 8-bit depth, digits without a leading zero.
const std::regex kGeometry(R"((?:(0|[1-9][0-9]{0,4})x(0|[1-9][0-9]{0,4})x(0|[1-9][0-9]{0,2})|\?x\?x\?)(?:  (.+))?)");
const std::regex kCrc(R"(crc ([0-9A-F]{8})(?:, .+)?)");
const std::regex kSummary(R"([0-9]{1,5} modes: [0-9]{1,5} passed, [0-9]{1,5} failed(?:[,;] .+)?)");

const char kBegin[] = "DCCHECK BEGIN  ", kEnd[] = "DCCHECK END  ";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool Printable(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
}

// The checks of one case line past the grammar; "" when it is whole.
std::string CheckCase(const std::smatch& m, CheckLogCase& c) {
    c.id = m[1];
    c.bios = !m[2].matched;
    c.check = m[3];
    c.result = m[4];
    c.detail = m[5];
    if (c.bios) return "";
    std::string digits = m[2];
    if (digits.size() == 4 && digits[0] == '0') return "mode " + digits + "h is not written as DCCHECK writes it (111h)";
    c.mode = uint16_t(std::stoul(digits, nullptr, 16));
    std::smatch g;
    if (!std::regex_match(c.detail, g, kGeometry)) return "expected the mode's WxHxBPP after " + c.result;
    c.hasGeometry = g[1].matched;
    std::string rest = g[4];
    if (c.hasGeometry) {
        unsigned long width = std::stoul(g[1]), height = std::stoul(g[2]), bits = std::stoul(g[3]);
        if (width > 65535 || height > 65535 || bits > 255) {
            return "a geometry of " + std::string(g[1]) + "x" + std::string(g[2]) + "x" + std::string(g[3]) +
                   " (VBE's sizes are 16 bits, its depth 8)";
        }
        c.width = uint16_t(width), c.height = uint16_t(height), c.bitsPerPixel = uint8_t(bits);
    }
    c.detail = rest;
    int stage = StageNumber(c.check);
    if (stage == 0) return "";
    // Stages are drawn at 15, 16 and 24 bits; a drawn one carries its CRC.
    if (c.result == "SKIP") return "";
    if (!c.hasGeometry) return "a stage without the mode's geometry";
    if (c.width == 0 || c.height == 0) return "a stage drawn on " + std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels";
    if (c.bitsPerPixel != 15 && c.bitsPerPixel != 16 && c.bitsPerPixel != 24) {
        return "a stage at " + std::to_string(c.bitsPerPixel) + " bits per pixel (stages are drawn at 15, 16 and 24)";
    }
    uint32_t bytesPerPixel = c.bitsPerPixel == 24 ? 3 : 2;
    if (uint32_t(c.width) * bytesPerPixel > 65535) {
        return "a line of " + std::to_string(uint32_t(c.width) * bytesPerPixel) + " bytes (VBE's is 16 bits)";
    }
    std::smatch crc;
    if (std::regex_match(rest, crc, kCrc)) {
        c.hasCrc = true;
        c.crc = uint32_t(std::stoul(crc[1], nullptr, 16));
    } else if (c.result != "FAIL") {  // a stage not drawn fails without a CRC
        return "expected \"crc\" and 8 hexadecimal digits after the geometry";
    }
    return "";
}

}  // namespace

int StageNumber(const std::string& check) {
    if (check == "stage-1") return 1;
    if (check == "stage-2") return 2;
    if (check == "stage-3") return 3;
    return 0;
}

bool ParseCheckLog(const std::string& text, CheckLog& log, std::string& error) {
    log = CheckLog{};
    std::map<std::string, size_t> seen;              // case id -> its line
    std::map<uint16_t, const CheckLogCase*> shapes;  // mode -> a case with its geometry
    size_t number = 0, at = 0;
    bool ended = false;
    auto fail = [&](const std::string& why) {
        error = std::to_string(number) + ": " + why;
        return false;
    };
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Printable(line)) return fail("a control character or a byte outside ASCII");
        if (ended) return fail("a line after DCCHECK END: " + ShownValue(line));
        if (number == 1) {
            if (!StartsWith(line, kBegin)) return fail("not a DCCHECK log: it does not start with \"DCCHECK BEGIN\"");
            log.begin = line.substr(sizeof kBegin - 1);
            continue;
        }
        if (StartsWith(line, kEnd)) {
            log.end = line.substr(sizeof kEnd - 1);
            if (!std::regex_match(log.end, kSummary)) return fail("expected \"N modes: P passed, F failed\" after DCCHECK END");
            ended = true;
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) return fail("not a DCCHECK case or information line: " + ShownValue(line));
        CheckLogCase c;
        c.line = number;
        std::string why = CheckCase(m, c);
        if (!why.empty()) return fail(c.id + ": " + why);
        if (c.result == "INFO") continue;
        auto [first, fresh] = seen.emplace(c.id, number);
        if (!fresh) return fail(c.id + " again (first at line " + std::to_string(first->second) + ")");
        log.cases.push_back(c);
    }
    if (number == 0) {
        error = "1: empty, not a DCCHECK log";
        return false;
    }
    if (!ended) return fail("the log ends before its DCCHECK END line (cut short?)");
    // One mode, one geometry.
    for (const CheckLogCase& c : log.cases) {
        if (c.bios || !c.hasGeometry) continue;
        auto [other, fresh] = shapes.emplace(c.mode, &c);
        const CheckLogCase& o = *other->second;
        if (!fresh && (o.width != c.width || o.height != c.height || o.bitsPerPixel != c.bitsPerPixel)) {
            number = c.line;
            return fail(c.id + ": another geometry than at line " + std::to_string(o.line));
        }
    }
    return true;
}
