// The body's hash computed beside the transfer is the hash of exactly the bytes handed over since
// the last restart, however they were split into blocks and however far behind the hashing is.
#include <gtest/gtest.h>

#include <string>

#include "net/body_hasher.h"

using namespace qs;

namespace {

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

TEST(BodyHasher, HashesWhatWasHandedOverSinceTheLastRestart) {
    // Bodies larger than the hasher lets queue at once, so that the reader is held back too.
    const std::string body = Bytes(40u << 20);
    const struct {
        const char* name;
        size_t block;
    } rows[] = {{"one byte at a time, a small body", 1}, {"8 KiB blocks", 8192}, {"odd blocks", 70001}, {"1 MiB blocks", 1 << 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string whole = row.block == 1 ? body.substr(0, 5000) : body;
        net::BodyHasher hasher;
        hasher.Add("a body that was cut and started over", 36);
        hasher.Restart();
        for (size_t at = 0; at < whole.size(); at += row.block)
            hasher.Add(whole.data() + at, std::min(row.block, whole.size() - at));
        EXPECT_EQ(hasher.Digest(), crypto::Sha256Of(whole).value());
        // A digest starts the hash over.
        hasher.Add("abc", 3);
        EXPECT_EQ(hasher.Digest(), crypto::Sha256Of("abc").value());
    }
    net::BodyHasher empty;
    EXPECT_EQ(empty.Digest(), crypto::Sha256Of("").value());
}

}  // namespace
