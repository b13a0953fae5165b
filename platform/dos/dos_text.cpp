#include "dos_text.h"

namespace {

class TextBuffer {
public:
    explicit TextBuffer(TextSink sink) : sink_(sink) {}
    ~TextBuffer() { Flush(); }

    void Put(char c) {
        if (length_ == sizeof bytes_) Flush();
        bytes_[length_++] = c;
    }
    void Flush() {
        if (length_ != 0) sink_(bytes_, length_);
        length_ = 0;
    }

private:
    TextSink sink_;
    char bytes_[64];
    uint16_t length_ = 0;
};

void PutHex(TextBuffer& out, uint16_t value) {
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        uint16_t digit = (value >> shift) & 0xF;
        started = started || digit != 0 || shift == 0;
        if (started) out.Put("0123456789abcdef"[digit]);
    }
}

}  // namespace

void WriteDosText(const char* text, const uint16_t* value, TextSink sink) {
    TextBuffer out(sink);
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            out.Put('\r');
            out.Put('\n');
        } else if (value != nullptr && c[0] == '%' && c[1] == 'x') {
            PutHex(out, *value);
            value = nullptr;
            ++c;
        } else {
            out.Put(*c);
        }
    }
}
