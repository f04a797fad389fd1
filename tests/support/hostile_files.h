// Files of hostile shapes, made in memory in a moment: images whose headers
// declare far more than their bytes (a GIF screen, a PNG of zeros that
// inflates a thousandfold, a JPEG whose scan ends early) and a zip archive
// whose entries all share one stream of zeros. The deflate streams are
// written by hand: a block whose copies of 258 zeros take two bits each, so
// a stream of N bytes takes about N / 1032 bytes and no time to make.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

// Bits packed from the lowest of each byte up, as deflate packs them.
class BitWriter {
public:
    // value's count lowest bits, lowest first (numbers and extra bits).
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    }
    // A Huffman code of count bits, its highest bit first.
    void Code(uint32_t code, int count)
    {
        for (int i = count - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    // count zero bytes; the bits written so far end at a byte boundary.
    void ZeroBytes(uint64_t count) { out_.append(size_t(count), '\0'); }
    int Used() const { return used_; }
    std::string Take()
    {
        if (used_ != 0) out_ += char(byte_);
        byte_ = 0;
        used_ = 0;
        return std::move(out_);
    }

private:
    void Bit(uint32_t bit)
    {
        byte_ |= uint8_t(bit << used_);
        if (++used_ == 8) {
            out_ += char(byte_);
            byte_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

// A raw deflate stream of `bytes` zeros (at least 1): one dynamic block whose
// literal/length codes are 285 (a copy of 258) in one bit, literal 0 and the
// end in two, and whose distance codes 0 and 1 take one bit each. A copy of
// 258 zeros at distance 1 is then two zero bits.
inline std::string DeflateZeros(uint64_t bytes)
{
    BitWriter w;
    w.Bits(1, 1);       // the last block
    w.Bits(2, 2);       // dynamic codes
    w.Bits(29, 5);      // 286 literal/length code lengths
    w.Bits(1, 5);       // 2 distance code lengths
    w.Bits(14, 4);      // 18 code-length code lengths, in the format's order:
    const int order_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : order_lengths) w.Bits(uint32_t(length), 3);  // 18: one bit; 2 and 1: two bits
    // Code-length codes: 18 is "0", 1 is "10", 2 is "11".
    auto zeros = [&](int run) {  // a run of 11 to 138 zero lengths
        w.Code(0, 1);
        w.Bits(uint32_t(run - 11), 7);
    };
    w.Code(3, 2);  // literal 0: length 2
    zeros(138);
    zeros(117);    // literals 1 to 255
    w.Code(3, 2);  // 256 (end): length 2
    zeros(28);     // 257 to 284
    w.Code(2, 2);  // 285: length 1
    w.Code(2, 2);  // distance 0: length 1
    w.Code(2, 2);  // distance 1: length 1
    // Canonical codes: 285 is "0", literal 0 "10", the end "11".
    w.Code(2, 2);  // the first zero, which the copies repeat
    uint64_t copies = (bytes - 1) / 258, rest = (bytes - 1) % 258;
    // Copies are two zero bits each: to a byte boundary one by one, then
    // four to a zero byte.
    while (copies > 0 && w.Used() != 0) {
        w.Bits(0, 2);
        --copies;
    }
    w.ZeroBytes(copies / 4);
    for (uint64_t i = 0; i < copies % 4; ++i) w.Bits(0, 2);
    for (uint64_t i = 0; i < rest; ++i) w.Code(2, 2);
    w.Code(3, 2);  // the end
    return w.Take();
}

// The CRC-32 of zip and PNG, of bytes given.
inline uint32_t Crc32(const std::string& bytes, uint32_t crc = 0)
{
    crc = ~crc;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The CRC-32 of `bytes` zeros, by squaring the map one zero byte makes of
// the register (a linear map over two-valued bits).
inline uint32_t Crc32OfZeros(uint64_t bytes)
{
    struct Map {
        uint32_t column[32];
        uint32_t Apply(uint32_t v) const
        {
            uint32_t r = 0;
            for (int i = 0; v != 0; ++i, v >>= 1)
                if (v & 1) r ^= column[i];
            return r;
        }
    };
    Map step{};
    for (int i = 0; i < 32; ++i) {
        uint32_t v = 1u << i;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        step.column[i] = v;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1) reg = step.Apply(reg);
        Map square{};
        for (int i = 0; i < 32; ++i) square.column[i] = step.Apply(step.column[i]);
        step = square;
    }
    return ~reg;
}

inline void Le16(std::string* out, uint32_t v)
{
    *out += char(v & 0xFF);
    *out += char((v >> 8) & 0xFF);
}
inline void Le32(std::string* out, uint32_t v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
inline void Be32(std::string* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) *out += char((v >> shift) & 0xFF);
}

// A GIF whose screen is screenWidth x screenHeight, with one frame of
// frameWidth x frameHeight at the top left whose data hold a single pixel
// (a frame larger than one pixel ends early): 35 bytes, or padTo bytes with
// a comment (a reader may judge a size by the bytes that back it).
inline std::string Gif(int screenWidth, int screenHeight, int frameWidth = 1, int frameHeight = 1, size_t padTo = 0)
{
    std::string out = "GIF89a";
    Le16(&out, uint32_t(screenWidth));
    Le16(&out, uint32_t(screenHeight));
    out += char(0x80);  // a global colour table of two colours
    out += '\0';
    out += '\0';
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    out += ',';
    Le16(&out, 0);
    Le16(&out, 0);
    Le16(&out, uint32_t(frameWidth));
    Le16(&out, uint32_t(frameHeight));
    out += '\0';
    // Codes of three bits from a minimum size of 2: clear (4), 0, end (5).
    out += std::string("\x02\x02\x44\x01\x00", 5);
    if (padTo > out.size() + 4) {
        out += "\x21\xFE";  // a comment in blocks of up to 255 bytes
        size_t left = padTo - out.size() - 2;
        while (left > 1) {
            const size_t block = left - 1 > 255 ? 255 : left - 1;
            out += char(block);
            out += std::string(block, 'x');
            left -= block + 1;
        }
        out += '\0';
    }
    out += ';';
    return out;
}

inline void PngChunk(std::string* out, const char* type, const std::string& body)
{
    Be32(out, uint32_t(body.size()));
    const std::string typed = std::string(type, 4) + body;
    *out += typed;
    Be32(out, Crc32(typed));
}

// A zlib stream of `bytes` zeros; its check sum of n zeros is 1 and n.
inline std::string ZlibZeros(uint64_t bytes)
{
    std::string out = "\x78\x01" + DeflateZeros(bytes);
    Be32(&out, uint32_t((bytes % 65521) << 16 | 1));
    return out;
}

// A PNG of width x height one-bit grey pixels, all black, complete and
// valid: 16384 x 16384 takes some 33 KB and inflates to 33 MB of rows, a
// gigabyte as 32-bit pixels. padTo: when larger than the image, a private
// chunk before the end fills it out to that many bytes. ancillary: whole
// chunks placed between the header and the data.
inline std::string Png(uint32_t width, uint32_t height, size_t padTo = 0, const std::string& ancillary = "")
{
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string header;
    Be32(&header, width);
    Be32(&header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, filters, no interlace
    PngChunk(&out, "IHDR", header);
    out += ancillary;
    // Each row a filter byte and the packed bits, all zero.
    PngChunk(&out, "IDAT", ZlibZeros(uint64_t(height) * (1 + (uint64_t(width) + 7) / 8)));
    const size_t end_chunk = 12, pad_chunk = 12;
    if (padTo >= out.size() + end_chunk + pad_chunk)
        PngChunk(&out, "prVt", std::string(padTo - out.size() - end_chunk - pad_chunk, '\0'));
    PngChunk(&out, "IEND", "");
    return out;
}

// A baseline JPEG of width x height grey pixels whose scan holds dataBytes
// zero bytes, each four blocks of mid grey: its DC and AC tables have one
// code each, "0", for a difference of 0 and for the end of the block. A
// scan shorter than the image ends early, which a reader fills in.
// 16384 x 16384 with 64 KB of data declares a gigabyte of 32-bit pixels.
inline std::string Jpeg(uint32_t width, uint32_t height, size_t dataBytes)
{
    auto segment = [](std::string* out, char marker, const std::string& body) {
        *out += '\xFF';
        *out += marker;
        *out += char((body.size() + 2) >> 8);
        *out += char((body.size() + 2) & 0xFF);
        *out += body;
    };
    auto be16 = [](uint32_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    const std::string one_code = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    std::string out = "\xFF\xD8";
    segment(&out, '\xDB', std::string(1, '\0') + std::string(64, '\x01'));  // table 0: all ones
    segment(&out, '\xC0', "\x08" + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
    segment(&out, '\xC4', std::string(1, '\x00') + one_code);  // DC table 0
    segment(&out, '\xC4', std::string(1, '\x10') + one_code);  // AC table 0
    segment(&out, '\xDA', std::string("\x01\x01\x00\x00\x3F\x00", 6));
    out += std::string(dataBytes, '\0');
    out += "\xFF\xD9";
    return out;
}

// The records of an empty stored entry: its local header, and its record in
// the central directory (the local header at `offset`; the lengths of its
// extra block and comment as given, their bytes left to the caller); and
// an end record naming a directory of `count` entries.
inline std::string ZipLocalHeader(const std::string& name)
{
    std::string out;
    Le32(&out, 0x04034b50);
    out.append(22, '\0');  // version, flags, method, time, date, check sum, sizes
    Le16(&out, uint32_t(name.size()));
    Le16(&out, 0);
    return out + name;
}
inline std::string ZipCentralRecord(const std::string& name, uint32_t offset, uint16_t extra = 0, uint16_t comment = 0)
{
    std::string out;
    Le32(&out, 0x02014b50);
    out.append(24, '\0');  // versions, flags, method, time, date, check sum, sizes
    Le16(&out, uint32_t(name.size()));
    Le16(&out, extra);
    Le16(&out, comment);
    out.append(8, '\0');  // disk, attributes
    Le32(&out, offset);
    return out + name;
}
inline std::string ZipEndRecord(uint32_t count, uint32_t size, uint32_t at)
{
    std::string out;
    Le32(&out, 0x06054b50);
    Le32(&out, 0);  // disks
    Le16(&out, count);
    Le16(&out, count);
    Le32(&out, size);
    Le32(&out, at);
    Le16(&out, 0);  // comment
    return out;
}

// A zip archive of `entries` entries of `bytes` zeros each, deflated. Shared:
// one local header and stream that every entry of the central directory
// points at (eight entries of 256 MB take 261 KB); otherwise each entry has
// its own. Entries are named 0.bin, 1.bin and so on; with a depth, each in
// folders of its own that deep: 0/d/d/0.bin for a depth of 3.
inline std::string Zip(int entries, uint32_t bytes, bool shared, int depth = 0)
{
    const std::string stream = DeflateZeros(bytes);
    const uint32_t crc = Crc32OfZeros(bytes);
    auto name = [depth](int i) {
        std::string folders;
        if (depth > 0) folders = std::to_string(i) + "/";
        for (int level = 1; level < depth; ++level) folders += "d/";
        return folders + std::to_string(i) + ".bin";
    };
    auto common = [&](std::string* out, const std::string& file_name) {
        Le16(out, 20);      // version needed
        Le16(out, 0);       // flags
        Le16(out, 8);       // deflate
        Le16(out, 0);       // time
        Le16(out, 0x21);    // 1980-01-01
        Le32(out, crc);
        Le32(out, uint32_t(stream.size()));
        Le32(out, bytes);
        Le16(out, uint32_t(file_name.size()));
        Le16(out, 0);       // extra
    };
    std::string out;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < (shared ? 1 : entries); ++i) {
        offsets.push_back(uint32_t(out.size()));
        Le32(&out, 0x04034b50);
        common(&out, name(i));
        out += name(i) + stream;
    }
    const uint32_t directory = uint32_t(out.size());
    for (int i = 0; i < entries; ++i) {
        Le32(&out, 0x02014b50);
        Le16(&out, 20);  // made by
        common(&out, name(i));
        Le16(&out, 0);   // comment
        Le16(&out, 0);   // disk
        Le16(&out, 0);   // internal attributes
        Le32(&out, 0);   // external attributes
        Le32(&out, offsets[shared ? 0 : size_t(i)]);
        out += name(i);
    }
    const uint32_t directory_size = uint32_t(out.size()) - directory;
    Le32(&out, 0x06054b50);
    Le16(&out, 0);
    Le16(&out, 0);
    Le16(&out, uint32_t(entries));
    Le16(&out, uint32_t(entries));
    Le32(&out, directory_size);
    Le32(&out, directory);
    Le16(&out, 0);
    return out;
}

}  // namespace hostile
