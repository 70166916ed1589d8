/*
 * Reads a Windows program's file version straight from its bytes. It checks the DOS and PE headers
 * and reads the section table, which turns relative virtual addresses into file offsets. It then
 * walks the resource tree through type, name and language and scans the version data for the fixed
 * part. Every read is checked with Image::Has first, so a short or malformed image gives nullopt
 * instead of reading past the end.
 */
#include "version_resource.h"

#include <cstdint>
#include <vector>

namespace qs::publish {

namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
constexpr std::uint32_t kResourceDirectory = 2;

struct Image {
    std::string_view bytes;
    // Comparing size with the bytes left after offset, once offset is known to be in range, avoids
    // offset + size, which could wrap around.
    bool Has(size_t offset, size_t size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }
    std::uint32_t U16(size_t offset) const {
        // Little-endian: the low byte comes first.
        return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1]) << 8;
    }
    std::uint32_t U32(size_t offset) const { return U16(offset) | U16(offset + 2) << 16; }
};

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// The file offset of a relative virtual address, through the section table.
std::optional<size_t> OffsetOf(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& s : sections) {
        // A virtualSize of 0 falls back to rawSize, and the address must also lie inside the raw
        // data. Example: a section at 0x2000 with rawOffset 0x400 maps rva 0x2010 to file offset
        // 0x410.
        const std::uint32_t size = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size && rva - s.virtualAddress < s.rawSize)
            return static_cast<size_t>(s.rawOffset) + (rva - s.virtualAddress);
    }
    return std::nullopt;
}

// The first entry of a resource directory (at dir, relative to the resource section's start)
// whose id is id, or the first entry of any kind when id is 0; nullopt when there is none.
std::optional<std::uint32_t> DirectoryEntry(const Image& image, size_t root, std::uint32_t dir, std::uint32_t id) {
    const size_t at = root + dir;
    if (!image.Has(at, 16)) return std::nullopt;
    const std::uint32_t named = image.U16(at + 12), ids = image.U16(at + 14);
    // The 4096 cap bounds the loop when the counts are corrupt. Named entries have the high bit
    // set, so they never match a nonzero id.
    for (std::uint32_t i = 0; i < named + ids && i < 4096; ++i) {
        const size_t entry = at + 16 + 8 * static_cast<size_t>(i);
        if (!image.Has(entry, 8)) return std::nullopt;
        const std::uint32_t name = image.U32(entry);
        // With the high bit set, the returned value is a subdirectory offset; otherwise it is a
        // data entry's offset. Both are relative to root.
        if (id == 0 || (!(name & 0x80000000u) && name == id)) return image.U32(entry + 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ProgramFileVersion(std::string_view bytes) {
    const Image image{bytes};
    if (!image.Has(0, 0x40) || bytes.substr(0, 2) != "MZ") return std::nullopt;
    const size_t pe = image.U32(0x3C);
    if (!image.Has(pe, 24) || bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
    const std::uint32_t sectionCount = image.U16(pe + 6), optionalSize = image.U16(pe + 20);
    const size_t optional = pe + 24;
    if (!image.Has(optional, optionalSize) || optionalSize < 2) return std::nullopt;
    const std::uint32_t magic = image.U16(optional);
    // Magic 0x20B (PE32+) puts the data directories at 112 and 0x10B (PE32) at 96. Any other magic
    // leaves directories equal to optional, which the next check rejects.
    const size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    if (directories == optional || !image.Has(directories, 8 * (kResourceDirectory + 1))) return std::nullopt;
    const std::uint32_t resourceRva = image.U32(directories + 8 * kResourceDirectory);
    std::vector<Section> sections;
    const size_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const size_t s = table + 40 * static_cast<size_t>(i);
        if (!image.Has(s, 40)) return std::nullopt;
        sections.push_back({image.U32(s + 12), image.U32(s + 8), image.U32(s + 20), image.U32(s + 16)});
    }
    const std::optional<size_t> root = OffsetOf(sections, resourceRva);
    // A resource RVA of 0 means the image has no resource directory.
    if (!resourceRva || !root) return std::nullopt;
    // Type, then name, then language: the first version resource of the first language.
    std::optional<std::uint32_t> next = DirectoryEntry(image, *root, 0, kVersionType);
    // Name and language must each still be subdirectories before the last lookup.
    for (int level = 0; level < 2 && next; ++level) {
        if (!(*next & 0x80000000u)) return std::nullopt;
        next = DirectoryEntry(image, *root, *next & 0x7FFFFFFFu, 0);
    }
    // The last entry must be a data entry: its first word is the data's RVA and its second the
    // data's size.
    if (!next || (*next & 0x80000000u) || !image.Has(*root + *next, 16)) return std::nullopt;
    const std::optional<size_t> data = OffsetOf(sections, image.U32(*root + *next));
    const std::uint32_t size = image.U32(*root + *next + 4);
    if (!data || !image.Has(*data, size)) return std::nullopt;
    // VS_VERSIONINFO: its key "VS_VERSION_INFO", then the fixed part at the next 4-byte boundary.
    for (size_t at = *data + 6; at + 52 <= *data + size; at += 2) {
        if ((at - *data) % 4 == 0 && image.U32(at) == kFixedInfoSignature) {
            const std::uint32_t ms = image.U32(at + 8), ls = image.U32(at + 12);
            return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
                   std::to_string(ls & 0xFFFF);
        }
    }
    return std::nullopt;
}

}  // namespace qs::publish
