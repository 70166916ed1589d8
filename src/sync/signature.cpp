#include "sync/signature.h"

#include <cstring>

#include "util/base64.h"
#include "util/text.h"

namespace qs::sync {

namespace {

constexpr std::string_view kMarker = ";signature ";

bool StartsWithUtf16Bom(std::string_view file) {
    return file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xFE;
}

// ASCII text in the file's encoding.
std::string Encoded(std::string_view ascii, bool utf16) {
    if (!utf16) return std::string(ascii);
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The file's text after `from`, as ASCII when every unit of it is ASCII; nullopt otherwise.
std::optional<std::string> AsciiTail(std::string_view bytes, bool utf16) {
    std::string out;
    if (!utf16) {
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        return std::string(bytes);
    }
    if (bytes.size() % 2) return std::nullopt;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i + 1] != '\0' || static_cast<unsigned char>(bytes[i]) >= 0x80) return std::nullopt;
        out += bytes[i];
    }
    return out;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One line exactly as the grammar has it, without its line end:
//     ";signature " + 16 lower-case hex digits + " " + the 64 bytes of r‖s in base64 without padding
// (86 characters, written as the signer writes them). Anything else is no signature line.
std::optional<SignatureLine> ParseLine(std::string_view line) {
    constexpr size_t kIdDigits = 16, kSignatureChars = 86;
    if (line.size() != kMarker.size() + kIdDigits + 1 + kSignatureChars) return std::nullopt;
    if (line.substr(0, kMarker.size()) != kMarker) return std::nullopt;
    line.remove_prefix(kMarker.size());
    SignatureLine parsed;
    for (size_t i = 0; i < kIdDigits; ++i)
        if (!IsLowerHex(line[i])) return std::nullopt;
    parsed.keyId = std::string(line.substr(0, kIdDigits));
    if (line[kIdDigits] != ' ') return std::nullopt;
    const std::string_view encoded = line.substr(kIdDigits + 1);
    const std::optional<std::string> raw = text::Base64Decode(encoded);
    if (!raw || raw->size() != parsed.signature.size()) return std::nullopt;
    // One spelling only: the bytes encode back to the same text.
    if (text::Base64Encode(*raw, false) != encoded) return std::nullopt;
    std::memcpy(parsed.signature.data(), raw->data(), raw->size());
    return parsed;
}

}  // namespace

std::optional<std::string> KeyIdOf(const crypto::PublicKey& key) {
    const std::optional<crypto::Digest> digest =
        crypto::Sha256Of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    if (!digest) return std::nullopt;
    return text::HexOf(digest->data(), 8);
}

std::string PublicKeyText(const crypto::PublicKey& key) {
    return text::Base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<crypto::PublicKey> ParsePublicKey(std::string_view text) {
    const std::optional<std::string> raw = text::Base64Decode(text);
    crypto::PublicKey key{};
    if (!raw || raw->size() != key.size()) return std::nullopt;
    std::memcpy(key.data(), raw->data(), key.size());
    return key;
}

std::optional<std::vector<crypto::PublicKey>> ParsePublicKeyList(std::string_view text) {
    std::vector<crypto::PublicKey> keys;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty()) continue;
        std::optional<crypto::PublicKey> key = ParsePublicKey(item);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

SignedParts SplitSignatures(std::string_view file) {
    SignedParts parts;
    parts.utf16 = StartsWithUtf16Bom(file);
    const size_t start = parts.utf16 ? 2 : 0;
    const std::string marker = Encoded(kMarker, parts.utf16);
    const std::string lineFeed = Encoded("\n", parts.utf16);
    // The first marker at the start of a line (at the start of the text, or after a line feed).
    size_t at = std::string_view::npos;
    for (size_t pos = start; pos <= file.size();) {
        if (file.substr(pos, marker.size()) == marker) {
            at = pos;
            break;
        }
        size_t next = file.find(lineFeed, pos);
        // In UTF-16 a line feed is a whole unit: bytes that only look like one across two units are none.
        while (parts.utf16 && next != std::string_view::npos && (next - start) % 2) next = file.find(lineFeed, next + 1);
        if (next == std::string_view::npos) break;
        pos = next + lineFeed.size();
    }
    if (at == std::string_view::npos) {
        parts.content = file;
        return parts;
    }
    parts.content = file.substr(0, at);
    const std::optional<std::string> tail = AsciiTail(file.substr(at), parts.utf16);
    if (!tail) {
        parts.malformed = true;
        return parts;
    }
    // Lines that end in CR LF (the last one may end without); no blank line, no bare carriage
    // return, no NUL and no other byte: each is damage that no signature covers.
    std::string_view rest = *tail;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (parts.lines.size() == kMaxSignatureLines) {
            parts.tooMany = true;
            return parts;
        }
        std::optional<SignatureLine> parsed = ParseLine(line);
        if (!parsed) {
            parts.malformed = true;
            return parts;
        }
        parts.lines.push_back(std::move(*parsed));
    }
    return parts;
}

std::string SignatureLineBytes(const SignatureLine& line, bool utf16) {
    const std::string text = std::string(kMarker) + line.keyId + " " +
                             text::Base64Encode(std::string_view(reinterpret_cast<const char*>(line.signature.data()),
                                                                 line.signature.size()),
                                                false) +
                             "\r\n";
    return Encoded(text, utf16);
}

std::string WithFinalLineEnd(std::string_view content, bool utf16) {
    std::string out(content);
    const std::string lineFeed = Encoded("\n", utf16);
    const size_t textStart = utf16 ? 2 : 0;
    if (out.size() > textStart && out.compare(out.size() - lineFeed.size(), lineFeed.size(), lineFeed) != 0)
        out += Encoded("\r\n", utf16);
    return out;
}

SignatureVerdict VerifySignatures(std::string_view file, const std::vector<crypto::PublicKey>& trusted) {
    const SignedParts parts = SplitSignatures(file);
    if (parts.malformed || parts.tooMany) return SignatureVerdict::BadSignature;
    if (parts.lines.empty()) return SignatureVerdict::Unsigned;
    // Without the digest (or a key's id) nothing can be shown to be signed: the file is refused.
    const std::optional<crypto::Digest> digest = crypto::Sha256Of(parts.content);
    if (!digest) return SignatureVerdict::BadSignature;
    bool known = false;
    for (const crypto::PublicKey& key : trusted) {
        const std::optional<std::string> keyId = KeyIdOf(key);
        if (!keyId) return SignatureVerdict::BadSignature;
        for (const SignatureLine& line : parts.lines) {
            if (*keyId != line.keyId) continue;
            known = true;
            if (crypto::VerifyP256(key, *digest, line.signature)) return SignatureVerdict::Valid;
        }
    }
    return known ? SignatureVerdict::BadSignature : SignatureVerdict::UnknownKey;
}

}  // namespace qs::sync
