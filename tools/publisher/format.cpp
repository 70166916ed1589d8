/*
 * Formats counts, sizes in MiB and durations with one decimal, and escapes UTF-8 text into JSON
 * strings and arrays for messages and script output.
 */
#include "format.h"

#include <sstream>

namespace qs::publish {

namespace {

std::string OneDecimal(double value) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << value;
    return out.str();
}

}  // namespace

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// 52323942 bytes / 1048576 = 49.899…, printed as "49.9 MiB".
std::string Mebibytes(std::uint64_t bytes) { return OneDecimal(static_cast<double>(bytes) / 1048576.0) + " MiB"; }

std::string Seconds(double seconds) { return OneDecimal(seconds) + " s"; }

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string JsonStrings(const std::vector<std::string>& items) {
    std::string out = "[";
    // Every item but the first is preceded by a comma. The first JsonString always adds at least
    // two characters, so the size test marks that case.
    for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + JsonString(item);
    return out + "]";
}

}  // namespace qs::publish
