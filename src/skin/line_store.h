#pragma once
// Many text lines kept compactly, as a long log needs them: their characters one after another
// in blocks of 64K characters (a line never split across two blocks, a longer line in a block of
// its own), and 12 bytes of index per line. A line costs its characters and its index entry, not
// a string of its own; appending never moves what is stored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::skin {

class LineStore {
public:
    size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    // Valid until the line is removed.
    std::wstring_view operator[](size_t i) const {
        const Place& p = index_[i];
        return std::wstring_view(blocks_[p.block]).substr(p.at, p.size);
    }
    std::wstring_view back() const { return (*this)[size() - 1]; }
    void push_back(std::wstring_view line);
    void pop_back();
    // Every line as a string of its own (for tests and tools).
    std::vector<std::wstring> ToVector() const;

private:
    static constexpr size_t kBlockChars = 64 * 1024;
    struct Place {
        std::uint32_t block, at, size;
    };
    std::vector<std::wstring> blocks_;  // each filled within the capacity it was given
    std::vector<Place> index_;
};

}  // namespace qs::skin
