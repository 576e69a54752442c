// Any byte stream from a terminal, with the pauses between its bytes wherever
// the fuzzer puts them, decodes to keys: one or two characters each, an
// extended key starting with 0 and then a scan code the PC has, at least one
// byte consumed per key, and every byte read.
//
// The input's byte FF FF stands for the byte FF; FF and any other byte is a
// pause: next() gives "nothing yet", as when the escape timeout runs out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/keys.hpp"

namespace {

class Bytes final : public KeySource {
   public:
    static constexpr int pause = -2;

    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int first() override {  // blocks: a pause only delays the byte
        int c;
        do c = take();
        while (c == pause);
        return c;
    }
    int next() override {
        int c = take();
        return c == pause ? -1 : c;
    }
    // The next byte, a pause, or -1 at the end.
    int take() {
        if (pos_ >= size_) return -1;
        int c = data_[pos_++];
        if (c == 0xFF && pos_ < size_ && data_[pos_++] != 0xFF) return pause;
        ++taken_;
        return c;
    }
    std::size_t taken() const { return taken_; }

   private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t taken_ = 0;
};

bool known_scan_code(unsigned char s) {
    return s == scan::unknown || s == scan::shift_tab || (s >= scan::f1 && s <= scan::f1 + 9) ||
           s == scan::home || s == scan::up || s == scan::page_up || s == scan::left ||
           s == scan::right || s == scan::end || s == scan::down || s == scan::page_down ||
           s == scan::insert || s == scan::del || s == scan::f11 || s == scan::f12;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes all(data, size);
    while (all.take() != -1) {
    }
    const std::size_t total = all.taken();  // the stream's bytes, pauses not counted

    Bytes source(data, size);
    KeyDecoder decoder;
    std::size_t keys = 0;
    for (;;) {
        Key k = decoder.decode(source);
        if (k.count == 0) break;
        if (k.count != 1 && k.count != 2) std::abort();
        if (k.count == 2 && (k.chars[0] != 0 || !known_scan_code(k.chars[1]))) std::abort();
        if (++keys > total) std::abort();  // every key takes a byte of its own
    }
    if (source.taken() != total) std::abort();  // the whole stream was read
    return 0;
}
