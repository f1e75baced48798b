/*
 * Assembles a PNG byte by byte and writes it out. append_chunk frames each chunk as length, type,
 * data and the CRC that PNG chunks carry, and write_oversized_png puts the signature and the IHDR,
 * IDAT and IEND chunks together in the order PNG requires.
 */
#include "png_fixtures.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace testing_support {

namespace {

uint32_t crc32_of(const std::string& bytes) {
    // This is the reflected CRC-32 used by PNG: it starts from all ones, divides bit by bit by the
    // reversed polynomial and inverts the result at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void append_be32(std::string& out, uint32_t v) {
    // Big-endian order, as PNG lengths and fields are stored: the most significant byte goes
    // first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFFu));
    }
}

void append_chunk(std::string& out, const std::string& type, const std::string& data) {
    // The length counts only the data, while the CRC covers the type as well. IEND, for example,
    // gets length 0 and a CRC over "IEND" alone.
    append_be32(out, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    append_be32(out, crc32_of(body));
}

}  // namespace

void write_oversized_png(const std::filesystem::path& path) {
    std::string ihdr;
    append_be32(ihdr, 70000);  // width
    append_be32(ihdr, 70000);  // height
    // IHDR carries 13 bytes: the two 4-byte sizes and these five single-byte fields.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit gray, deflate, no filter, no interlace
    // A stored (uncompressed) zlib stream of one zero byte: enough for the header read.
    const std::string idat("\x78\x01\x01\x01\x00\xfe\xff\x00\x00\x01\x00\x01", 12);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", ihdr);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", "");
    write_file(path, png);
}

}  // namespace testing_support
