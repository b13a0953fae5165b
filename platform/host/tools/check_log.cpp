#include "check_log.h"

#include <map>
#include <set>

#include "../../../check/check.h"
#include "../../common/text.h"
#include "options.h"

namespace {

const char kBegin[] = "DCCHECK BEGIN  ", kEnd[] = "DCCHECK END  ";
const char* const kResults[] = {"PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED", "INFO"};
// The depths the end marker counts modes by, as DCCHECK's summary has them.
const unsigned kDepths[] = {1, 2, 4, 8, 15, 16, 24, 32};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool Printable(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
}

bool Digit(char c, int base) {
    return (c >= '0' && c <= '9') || (base == 16 && c >= 'A' && c <= 'F');
}

// Digits of base at text[at...], at most max of them, into value; false for none or more.
bool Number(const std::string& text, size_t& at, int base, size_t max, uint32_t& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && Digit(text[at], base) && at - start < max + 1) {
        value = value * uint32_t(base) + uint32_t(text[at] <= '9' ? text[at] - '0' : text[at] - 'A' + 10);
        ++at;
    }
    return at > start && at - start <= max;
}

// A decimal as DCCHECK writes it: no leading zero, at most digits long.
bool Decimal(const std::string& text, size_t& at, size_t digits, uint32_t& value) {
    size_t start = at;
    if (!Number(text, at, 10, digits, value)) return false;
    return text[start] != '0' || at - start == 1;
}

bool Word(const std::string& text, size_t& at, const char* word) {
    if (text.compare(at, std::char_traits<char>::length(word), word) != 0) return false;
    at += std::char_traits<char>::length(word);
    return true;
}

// One unit of the log, the BIOS or a mode: the checks DCCHECK writes for it
// in order, each an information line or a case.
struct Expected {
    std::string check;
    bool information;
};

std::vector<Expected> ModeSequence() {
    std::vector<Expected> all;
    for (uint8_t r = 0; r < kModeCheckCount; ++r) {
        for (uint8_t c = 0; c < kMaxCases && kModeChecks[r].cases[c]; ++c) {
            all.push_back({kModeChecks[r].cases[c], kModeChecks[r].information});
        }
    }
    return all;
}

std::vector<Expected> BiosSequence() {
    std::vector<Expected> all = {{"probe", true}};
    for (uint8_t r = 0; r < kBiosCheckCount; ++r) all.push_back({kBiosChecks[r].cases[0], false});
    return all;
}

// "CASE-ID  RESULT[  DETAIL]" taken apart: "" when it is whole, else why not.
// grammar: the line is no case line at all.
std::string ParseCase(const std::string& line, CheckLogCase& c, bool& grammar) {
    grammar = true;
    size_t at = 0;
    uint32_t mode = 0;
    if (Word(line, at, "bios")) {
        c.bios = true;
    } else if (!Number(line, at, 16, 4, mode) || at < 3 || !Word(line, at, "h")) {
        return "no case id";
    }
    if (!Word(line, at, ".")) return "no case id";
    size_t slug = at;
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') || Digit(line[at], 10) || line[at] == '-')) ++at;
    if (at == slug || !Word(line, at, "  ")) return "no case id";
    c.id = line.substr(0, at - 2);
    c.check = line.substr(slug, at - 2 - slug);
    c.mode = uint16_t(mode);
    if (!c.bios && slug == 6 && line[0] == '0') {
        grammar = false;
        return "mode " + line.substr(0, 5) + " is not written as DCCHECK writes it (111h)";
    }
    size_t result = at;
    while (at < line.size() && line[at] >= 'A' && line[at] <= 'Z') ++at;
    c.result = line.substr(result, at - result);
    bool known = false;
    for (const char* word : kResults) known = known || c.result == word;
    if (!known) return "no result";
    std::string rest;
    if (at < line.size()) {
        if (!Word(line, at, "  ") || at == line.size()) return "no result";
        rest = line.substr(at);
    }
    grammar = false;
    c.detail = rest;
    if (c.bios) return "";
    // As VBE 01h gave it: 16-bit sizes, an 8-bit depth, digits without a leading zero.
    size_t g = 0;
    uint32_t width = 0, height = 0, bits = 0;
    if (Word(rest, g, "?x?x?")) {
        c.hasGeometry = false;
    } else if (Decimal(rest, g, 5, width) && Word(rest, g, "x") && Decimal(rest, g, 5, height) && Word(rest, g, "x") &&
               Decimal(rest, g, 3, bits)) {
        if (width > 65535 || height > 65535 || bits > 255) {
            return "a geometry of " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits) +
                   " (VBE's sizes are 16 bits, its depth 8)";
        }
        c.hasGeometry = true;
        c.width = uint16_t(width), c.height = uint16_t(height), c.bitsPerPixel = uint8_t(bits);
    } else {
        return "expected the mode's WxHxBPP after " + c.result;
    }
    if (g < rest.size() && (!Word(rest, g, "  ") || g == rest.size())) {
        return "expected the mode's WxHxBPP after " + c.result;
    }
    c.detail = rest.substr(g);
    if (StageNumber(c.check) == 0 || c.result == "SKIP") return "";
    // Stages are drawn at 15, 16 and 24 bits; a drawn one carries its CRC.
    if (!c.hasGeometry) return "a stage without the mode's geometry";
    if (c.width == 0 || c.height == 0) return "a stage drawn on " + std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels";
    if (c.bitsPerPixel != 15 && c.bitsPerPixel != 16 && c.bitsPerPixel != 24) {
        return "a stage at " + std::to_string(c.bitsPerPixel) + " bits per pixel (stages are drawn at 15, 16 and 24)";
    }
    uint32_t bytesPerPixel = c.bitsPerPixel == 24 ? 3 : 2;
    if (uint32_t(c.width) * bytesPerPixel > 65535) {
        return "a line of " + std::to_string(uint32_t(c.width) * bytesPerPixel) + " bytes (VBE's is 16 bits)";
    }
    // "crc 1A2B3C4D", alone or followed by ", " and more.
    size_t k = 0, d = 4;
    uint32_t crc = 0;
    const std::string& r = c.detail;
    if (Word(r, k, "crc ") && Number(r, d, 16, 8, crc) && d == 12 &&
        (d == r.size() || (r.compare(d, 2, ", ") == 0 && d + 2 < r.size()))) {
        c.hasCrc = true;
        c.crc = crc;
    } else if (c.result != "FAIL") {  // a stage not drawn fails without a CRC
        return "expected \"crc\" and 8 hexadecimal digits after the geometry";
    }
    return "";
}

// The modes of the log as DCCHECK tallies them for its end marker.
struct Tally {
    uint32_t modes = 0, passed = 0, failed = 0, unverified = 0, skipped = 0;
    std::map<unsigned, uint32_t> byDepth;
};

std::string Summary(const Tally& t) {
    std::string text = std::to_string(t.modes) + " modes: " + std::to_string(t.passed) + " passed, " +
                       std::to_string(t.failed) + " failed, " + std::to_string(t.unverified) + " unverified, " +
                       std::to_string(t.skipped) + " skipped";
    const char* separator = "; checked by depth: ";
    for (auto [depth, count] : t.byDepth) {
        text += separator + std::to_string(depth) + " bits " + std::to_string(count);
        separator = ", ";
    }
    return text;
}

// The end of a summary whose run a BIOS call that never returned cut short
// or ended: "; the video BIOS hung once", or "; ended: the video BIOS hung
// once" or "twice", then maybe ", N modes not checked"; first, where calls
// were taken back at their divide error, "; a video BIOS call raised a
// divide error in N modes".
bool HungEnd(const std::string& text, size_t at) {
    uint32_t divided = 0;
    if (Word(text, at, "; a video BIOS call raised a divide error in ")) {
        if (!Decimal(text, at, 5, divided) || !Word(text, at, divided == 1 ? " mode" : " modes")) return false;
        if (at == text.size()) return true;
    }
    if (Word(text, at, "; the video BIOS hung once")) return at == text.size();
    if (!Word(text, at, "; ended: the video BIOS hung ")) return false;
    if (!Word(text, at, "once") && !Word(text, at, "twice")) return false;
    uint32_t unchecked = 0;
    if (at == text.size()) return true;
    return Word(text, at, ", ") && Decimal(text, at, 5, unchecked) && Word(text, at, " modes not checked") &&
           at == text.size();
}

// The end marker's summary in DCCHECK's form; false when it is not.
bool ParseSummary(const std::string& text, Tally& t) {
    size_t at = 0;
    if (!(Decimal(text, at, 5, t.modes) && Word(text, at, " modes: ") && Decimal(text, at, 5, t.passed) &&
          Word(text, at, " passed, ") && Decimal(text, at, 5, t.failed) && Word(text, at, " failed, ") &&
          Decimal(text, at, 5, t.unverified) && Word(text, at, " unverified, ") && Decimal(text, at, 5, t.skipped) &&
          Word(text, at, " skipped"))) {
        return false;
    }
    if (at == text.size() || HungEnd(text, at)) return true;
    if (!Word(text, at, "; checked by depth: ")) return false;
    for (;;) {
        uint32_t depth = 0, count = 0;
        if (!Decimal(text, at, 2, depth) || !Word(text, at, " bits ") || !Decimal(text, at, 5, count)) return false;
        t.byDepth[depth] = count;
        if (at == text.size() || HungEnd(text, at)) return true;
        if (!Word(text, at, ", ")) return false;
    }
}

}  // namespace

int StageNumber(const std::string& check) {
    std::string stage = StartsWith(check, "linear-") ? check.substr(7) : check;
    if (stage == "stage-1") return 1;
    if (stage == "stage-2") return 2;
    if (stage == "stage-3") return 3;
    return 0;
}

bool ParseCheckLog(const std::string& text, CheckLog& log, std::string& error) {
    log = CheckLog{};
    const std::vector<Expected> kMode = ModeSequence(), kBios = BiosSequence();
    std::set<uint16_t> begun;  // every mode with its mode-information line
    Tally tally;
    // The unit the lines are in now: the BIOS's (mode 0 with bios) or a mode's,
    // with the next check expected and the line it began on.
    bool inBios = true;
    const std::vector<Expected>* sequence = &kBios;
    size_t next = 0, unitLine = 2;
    CheckLogCase unitFirst;  // a mode's first case, for its geometry
    bool unitFailed = false, unitUnverified = false, unitSkipped = false;
    size_t number = 0, at = 0;
    bool ended = false;
    auto fail = [&](const std::string& why) {
        error = std::to_string(number) + ": " + why;
        return false;
    };
    auto unitName = [&] { return inBios ? std::string("the BIOS's cases") : unitFirst.id.substr(0, unitFirst.id.find('.')); };
    // The unit ends at this line: every case it must have is there.
    auto closeUnit = [&]() -> std::string {
        for (size_t k = next; k < sequence->size(); ++k) {
            if ((*sequence)[k].information) continue;
            std::string missing = (inBios ? "bios." : unitFirst.id.substr(0, unitFirst.id.find('.') + 1)) + (*sequence)[k].check;
            return unitName() + (inBios ? "" : " (begun on line " + std::to_string(unitLine) + ")") +
                   " not ended: no " + missing + " before this line";
        }
        if (!inBios) {
            ++tally.modes;
            if (unitFailed) {
                ++tally.failed;
            } else if (unitUnverified) {
                ++tally.unverified;
            } else if (unitSkipped) {
                ++tally.skipped;
            } else {
                ++tally.passed;
            }
            if (!unitSkipped || unitFailed || unitUnverified) {
                for (unsigned depth : kDepths) {
                    if (unitFirst.hasGeometry && unitFirst.bitsPerPixel == depth) ++tally.byDepth[depth];
                }
            }
        }
        return "";
    };
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++number;
        if (end - at > Line::kRoom + 1) {
            return fail("longer than the " + std::to_string(Line::kRoom) + " characters of a DCCHECK line");
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > Line::kRoom) {
            return fail("longer than the " + std::to_string(Line::kRoom) + " characters of a DCCHECK line");
        }
        if (!Printable(line)) return fail("a control character or a byte outside ASCII");
        if (ended) return fail("a line after DCCHECK END: " + ShownValue(line));
        if (number == 1) {
            if (!StartsWith(line, kBegin)) return fail("not a DCCHECK log: it does not start with \"DCCHECK BEGIN\"");
            log.begin = line.substr(sizeof kBegin - 1);
            continue;
        }
        if (StartsWith(line, kEnd)) {
            log.end = line.substr(sizeof kEnd - 1);
            Tally logged;
            if (!ParseSummary(log.end, logged)) {
                return fail("expected \"N modes: P passed, F failed, U unverified, S skipped\" after DCCHECK END");
            }
            std::string why = closeUnit();
            if (!why.empty()) return fail(why);
            if (Summary(logged) != Summary(tally)) {
                return fail("DCCHECK END counts " + Summary(logged) + ", but the log's case lines make " + Summary(tally));
            }
            ended = true;
            continue;
        }
        CheckLogCase c;
        c.line = number;
        bool grammar = false;
        std::string why = ParseCase(line, c, grammar);
        if (grammar) return fail("not a DCCHECK case or information line: " + ShownValue(line));
        if (!why.empty()) return fail(c.id + ": " + why);
        const std::vector<Expected>& kinds = c.bios ? kBios : kMode;
        size_t kind = 0;
        while (kind < kinds.size() && kinds[kind].check != c.check) ++kind;
        if (kind == kinds.size()) return fail(c.id + ": not a check DCCHECK makes");
        if (kinds[kind].information != (c.result == "INFO")) {
            return fail(c.id + ": " + (c.result == "INFO" ? "INFO on a case" : c.result + " on an information line"));
        }
        bool opens = !c.bios && kind == 0;
        if (opens) {
            why = closeUnit();
            if (!why.empty()) return fail(why);
            if (!begun.insert(c.mode).second) return fail(c.id + " again: the mode was checked before");
            if (begun.size() > kMaxListedModes) {
                return fail("more than the " + std::to_string(kMaxListedModes) + " modes DCCHECK checks");
            }
            inBios = false;
            sequence = &kMode, next = 0, unitLine = number, unitFirst = c;
            unitFailed = unitUnverified = false;
            unitSkipped = c.result == "SKIP";
        } else if (c.bios && !inBios) {
            return fail(c.id + ": after the modes' lines (DCCHECK writes the BIOS's cases first)");
        } else if (!c.bios && (inBios || c.mode != unitFirst.mode)) {
            return fail(c.id + ": a case of a mode never begun (no " + c.id.substr(0, c.id.find('.')) +
                        ".mode-information before it)");
        }
        size_t k = next;
        while (k < sequence->size() && (*sequence)[k].check != c.check && (*sequence)[k].information) ++k;
        if (k == sequence->size() || (*sequence)[k].check != c.check) {
            bool again = false;
            for (size_t e = 0; e < next; ++e) again = again || (*sequence)[e].check == c.check;
            if (again) return fail(c.id + " again");
            return fail(c.id + ": expected " + (c.bios ? "bios." : c.id.substr(0, c.id.find('.') + 1)) +
                        (*sequence)[next].check + " here (DCCHECK writes the checks in one order)");
        }
        next = k + 1;
        if (c.result == "INFO") continue;
        if (!c.bios && c.hasGeometry && unitFirst.hasGeometry &&
            (unitFirst.width != c.width || unitFirst.height != c.height || unitFirst.bitsPerPixel != c.bitsPerPixel)) {
            return fail(c.id + ": another geometry than at line " + std::to_string(unitFirst.line));
        }
        if (!c.bios && !unitFirst.hasGeometry && c.hasGeometry) unitFirst = c;
        if (!c.bios) {
            unitFailed = unitFailed || c.result == "FAIL";
            unitUnverified = unitUnverified || c.result == "UNVERIFIED";
        }
        log.cases.push_back(c);
    }
    if (number == 0) {
        error = "1: empty, not a DCCHECK log";
        return false;
    }
    if (!ended) return fail("the log ends before its DCCHECK END line (cut short?)");
    return true;
}
