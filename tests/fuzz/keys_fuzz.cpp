// Any byte stream from a terminal decodes to keys: one or two characters
// each, an extended key starting with 0, at least one byte consumed per key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/keys.hpp"

namespace {

class Bytes final : public KeySource {
   public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int first() override { return take(); }
    int next() override { return take(); }
    std::size_t taken() const { return pos_; }

   private:
    int take() { return pos_ < size_ ? data_[pos_++] : -1; }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes source(data, size);
    KeyDecoder decoder;
    std::size_t keys = 0;
    for (;;) {
        Key k = decoder.decode(source);
        if (k.count == 0) break;
        if (k.count != 1 && k.count != 2) std::abort();
        if (k.count == 2 && k.chars[0] != 0) std::abort();
        if (++keys > size) std::abort();  // every key takes a byte of its own
    }
    if (source.taken() != size) std::abort();  // the whole stream was read
    return 0;
}
