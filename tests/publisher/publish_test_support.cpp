/*
 * Shared helpers for the publisher tests, which keep every path as a UTF-8 std::string and turn it
 * into a filesystem path only at each filesystem call, through PathOf and Utf8Of. TempFolder owns
 * one folder and builds paths below it with operator/, which Put, Bytes and Exists then act on.
 * RunPublish runs the tool in-process and captures both of its streams. The rest builds byte
 * fixtures: UTF-16LE manifests, minimal ZIP archives and a small release folder.
 */
#include "publish_test_support.h"

#include <fstream>
#include <random>
#include <sstream>

#include "tool.h"
#include "util/text.h"

namespace qs::publish::test {

namespace fs = std::filesystem;

// Going through char8_t makes std::filesystem read the bytes as UTF-8; a path built from a plain
// std::string would use the system's narrow encoding, which on Windows is the ANSI code page.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TempFolder::TempFolder() {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("qs-publish-test-" + std::to_string(random()));
    fs::create_directories(path);
    path_ = Utf8Of(path);
}

// The error_code overload of remove_all reports failure instead of throwing, and a throw out of a
// destructor would end the program.
TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(PathOf(path_), ignored);
}

std::string TempFolder::operator/(const std::string& relative) const { return Utf8Of(PathOf(path_) / PathOf(relative)); }

void Put(const std::string& path, const std::string& bytes) {
    const fs::path p = PathOf(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // Binary mode writes the bytes unchanged, so the CR LF of manifests stays as it is; trunc
    // replaces any earlier file whole.
    std::ofstream file(p, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bytes(const std::string& path) {
    std::ifstream file(PathOf(path), std::ios::binary);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return fs::exists(PathOf(path)); }

RunResult RunPublish(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    RunResult result;
    result.code = RunTool(args, out, err, false);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::string Utf16LeFile(const std::string& utf8) { return "\xFF\xFE" + text::EncodeUtf16Le(text::DecodeUtf8(utf8)); }

// Precondition: size is at least 26. Example: size 200 gives a 4-byte header, 174 bytes of fill
// and the 22-byte end record. That record's directory offset is 178, its own position, because the
// directory is empty.
std::string ArchiveOf(size_t size, char fill) {
    const std::string start("PK\x03\x04", 4);
    const size_t body = size - start.size() - 22;
    std::string end("PK\x05\x06", 4);
    end += std::string(8, '\0');              // disk numbers and entry counts
    end += std::string(4, '\0');              // the central directory's size: none
    const std::uint32_t offset = static_cast<std::uint32_t>(start.size() + body);
    // The offset is written little-endian, lowest byte first.
    for (int i = 0; i < 4; ++i) end += static_cast<char>((offset >> (8 * i)) & 0xFF);
    end += std::string(2, '\0');              // no comment
    return start + std::string(body, fill) + end;
}

// The 18 zero bytes set every count, size and offset in the end record to zero.
std::string EmptyArchive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

void MakeFixturePack(const std::string& folder, bool withUtf16Name) {
    Put(folder + "/mods3/jei_1.12.2-4.16.1.302.jar", ArchiveOf(1536, 'j'));
    Put(folder + "/mods3/Сервер-Ресурсы-1.0.jar", ArchiveOf(40, 's'));
    Put(folder + "/mods3/empty.jar", EmptyArchive());
    Put(folder + "/mods3/Baubles-1.12.jar", ArchiveOf(2560, 'b'));
    if (withUtf16Name) Put(folder + "/mods3/日本語-mod.jar", ArchiveOf(33, 'n'));
    // These 16 bytes show up in the scan goldens as setupsbytes=16.
    Put(folder + "/Settingss.exe", "MZ settings tool");
}

}  // namespace qs::publish::test
