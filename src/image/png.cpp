/*
 * Writes an indexed PNG to a sink piece by piece, through libpng where it loads and otherwise
 * through the encoder here. The built-in path sends the signature, header and palette, then packs
 * each row into 4-bit pixels and hands it to FixedDeflate, which compresses it against the row
 * before. Compressed bytes gather in memory and leave as IDAT chunks. Rows must therefore come in
 * order and in one size, and finish must follow the last of them before the end chunk is written.
 * A sink that returns false ends the encoding at once, leaving what it has already received.
 */
#include "image/png.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The CRC of each byte value, worked from the lowest bit up. For 128, seven shifts bring it to 1
// and the eighth step leaves the polynomial 0xEDB88320 itself.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

// Only the running part of the CRC: the caller starts from all ones and inverts the result.
std::uint32_t crc_update(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(v >> shift));
}

// Length codes 257..285 and distance codes 0..29 of deflate: the first
// value of each and its extra bits.
constexpr int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int max_match = 258, min_match = 3;

// A zlib stream of fixed-code deflate blocks, its bytes gathered into IDAT
// chunks of the PNG being written.
class FixedDeflate {
   public:
    // The sink is held by reference, so it must outlive this object.
    explicit FixedDeflate(const PngSink& sink) : sink_(sink) {
        bytes_.push_back(0x78);  // deflate, 32 KiB window
        bytes_.push_back(0x01);  // the fastest level; the check bits make it a multiple of 31
        bits(1, 1);              // the one block is the last
        bits(1, 2);              // of fixed codes
    }

    // One row, matched against what came before: the same byte again (a run)
    // or the row above, whichever repeats longer.
    bool add_row(const unsigned char* row, std::size_t size) {
        // Two rows lie side by side, the previous one first, as they do in the uncompressed
        // stream. The sizes must agree from row to row, because the distance to the row above is
        // exactly size.
        history_.resize(2 * size);
        unsigned char* prev = history_.data();
        unsigned char* cur = prev + size;
        std::memcpy(cur, row, size);
        const bool above = rows_ > 0;
        for (std::size_t i = 0; i < size;) {
            // A match stops at the end of the row and at deflate's longest length.
            const std::size_t limit = std::min<std::size_t>(max_match, size - i);
            std::size_t run = 0, same = 0;
            // The byte before a row's first is the last of the row above; only the very first byte
            // of the image has none.
            if (i > 0 || rows_ > 0) {
                const unsigned char before = i > 0 ? cur[i - 1] : prev[size - 1];
                while (run < limit && cur[i + run] == before) ++run;
            }
            if (above)
                while (same < limit && cur[i + same] == prev[i + same]) ++same;
            // On a tie the run wins, as distance 1 needs no extra bits. A match may be longer than
            // its distance: the decoder then repeats the byte it has just written.
            if (run >= min_match && run >= same) {
                match(static_cast<int>(run), 1);
                i += run;
            } else if (same >= min_match) {
                match(static_cast<int>(same), static_cast<int>(size));
                i += same;
            } else {
                literal(cur[i++]);
            }
        }
        // The checksum covers the uncompressed bytes, however they were matched.
        for (std::size_t i = 0; i < size; ++i) adler(cur[i]);
        std::memcpy(prev, cur, size);
        ++rows_;
        return flush_chunk(false);
    }

    bool finish() {
        code(0, 7);  // end of block: code 256, seven zero bits
        // Pads the last partial byte with zeros, since the checksum must begin on a byte boundary.
        if (used_ > 0) bytes_.push_back(static_cast<unsigned char>(buffer_));
        buffer_ = 0;
        used_ = 0;
        const std::uint32_t sum = b_ << 16 | a_;
        put_be32(bytes_, sum);
        return flush_chunk(true);
    }

   private:
    // Fills bytes from the lowest bit. Fewer than 8 bits wait between calls and at most 13 arrive,
    // so 32 bits suffice; value must have no bits set above count, or they would spoil what
    // follows.
    void bits(std::uint32_t value, int count) {
        buffer_ |= value << used_;
        used_ += count;
        while (used_ >= 8) {
            bytes_.push_back(static_cast<unsigned char>(buffer_));
            buffer_ >>= 8;
            used_ -= 8;
        }
    }
    // A Huffman code goes out from its highest bit.
    void code(std::uint32_t value, int length) {
        std::uint32_t reversed = 0;
        for (int k = 0; k < length; ++k) reversed |= ((value >> k) & 1) << (length - 1 - k);
        bits(reversed, length);
    }
    // The fixed code's four ranges, with lengths of 8, 9, 7 and 8 bits. Literals use 0 to 255, and
    // match lengths start at 257.
    void symbol(int s) {
        if (s < 144) {
            code(0x30 + s, 8);
        } else if (s < 256) {
            code(0x190 + (s - 144), 9);
        } else if (s < 280) {
            code(s - 256, 7);
        } else {
            code(0xC0 + (s - 280), 8);
        }
    }
    void literal(unsigned char c) { symbol(c); }
    void match(int length, int distance) {
        // Searching from the top finds the largest base not above the length: 20 gives base 19,
        // symbol 269 and the value 1 in two extra bits. Length 258 has a symbol of its own, 285.
        int l = 28;
        while (length_base[l] > length) --l;
        symbol(257 + l);
        if (length_extra[l])
            bits(static_cast<std::uint32_t>(length - length_base[l]), length_extra[l]);
        // The same search for the distance: 321, the line size of an image 640 pixels wide, gives
        // code 16 with base 257 and the value 64 in seven extra bits.
        int d = 29;
        while (distance_base[d] > distance) --d;
        code(static_cast<std::uint32_t>(d), 5);
        if (distance_extra[d])
            bits(static_cast<std::uint32_t>(distance - distance_base[d]), distance_extra[d]);
    }
    void adler(unsigned char c) {
        a_ = (a_ + c) % 65521;
        b_ = (b_ + a_) % 65521;
    }
    // Holds bytes back until 65536 have gathered, unless this is the last chunk. The 12 reserved
    // bytes are the length, the type and the CRC, 4 each.
    bool flush_chunk(bool last) {
        if (!last && bytes_.size() < (1u << 16)) return true;
        std::vector<unsigned char> chunk;
        chunk.reserve(bytes_.size() + 12);
        put_be32(chunk, static_cast<std::uint32_t>(bytes_.size()));
        const unsigned char type[] = {'I', 'D', 'A', 'T'};
        chunk.insert(chunk.end(), type, type + 4);
        chunk.insert(chunk.end(), bytes_.begin(), bytes_.end());
        // The CRC covers the type and the data but not the length, hence the 4 bytes skipped.
        put_be32(chunk, crc_update(0xFFFFFFFFu, chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFu);
        bytes_.clear();
        return sink_.write(sink_.context, chunk.data(), chunk.size());
    }

    const PngSink& sink_;
    std::vector<unsigned char> bytes_;  // the stream not yet in a chunk
    std::vector<unsigned char> history_;
    std::uint32_t buffer_ = 0;
    int used_ = 0;
    std::uint32_t a_ = 1, b_ = 0;
    long rows_ = 0;
};

bool write_chunk(const PngSink& sink, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    put_be32(chunk, crc_update(0xFFFFFFFFu, chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFu);
    return sink.write(sink.context, chunk.data(), chunk.size());
}

}  // namespace

bool png_encode_builtin(const PngImage& image, const PngSink& sink) {
    // Checked before anything is written, so an image out of range leaves the sink empty.
    if (!png_in_range(image)) return false;
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!sink.write(sink.context, signature, sizeof signature)) return false;
    std::vector<unsigned char> header;
    put_be32(header, static_cast<std::uint32_t>(image.width));
    put_be32(header, static_cast<std::uint32_t>(image.height));
    const unsigned char rest[] = {4, 3, 0, 0, 0};  // 4 bits, indexed, no interlace
    header.insert(header.end(), rest, rest + 5);
    std::vector<unsigned char> palette;
    for (int i = 0; i < image.colours; ++i)
        for (int shift : {16, 8, 0})
            palette.push_back(static_cast<unsigned char>(image.palette[i] >> shift));
    if (!write_chunk(sink, "IHDR", header) || !write_chunk(sink, "PLTE", palette)) return false;

    FixedDeflate z(sink);
    // One index more than the width, so that an odd width still has a pair for its last byte: 5
    // pixels make 3 bytes, the last holding pixel 4 and a zero.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.width) + 1, 0);
    // A row: filter type none, then two indices a byte, the left one high.
    std::vector<unsigned char> line(1 + (static_cast<std::size_t>(image.width) + 1) / 2);
    for (int y = 0; y < image.height; ++y) {
        image.row(image.context, y, indices.data());
        indices[static_cast<std::size_t>(image.width)] = 0;
        line[0] = 0;
        for (std::size_t x = 0; x + 1 < line.size(); ++x)
            line[x + 1] =
                static_cast<unsigned char>((indices[2 * x] & 15) << 4 | (indices[2 * x + 1] & 15));
        if (!z.add_row(line.data(), line.size())) return false;
    }
    return z.finish() && write_chunk(sink, "IEND", {});
}

void png_prepare() {
#if LSQFIT_PNG
    png_load_libpng();
#endif
}

bool png_encode(const PngImage& image, const PngSink& sink) {
#if LSQFIT_PNG
    bool loaded = false;
    const bool written = png_encode_libpng(image, sink, loaded);
    // Once libpng has loaded, its failure is final: the sink may already hold part of an image,
    // and starting again would append a second one.
    if (loaded) return written;
#endif
    return png_encode_builtin(image, sink);
}
