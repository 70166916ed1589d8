/*
 * Appends each line into the last string block while it has spare capacity, and records block,
 * offset and length in the index. Lookups slice a view out of the block. pop_back truncates the
 * block at the last line's offset and drops a trailing block no remaining line uses.
 */
#include "skin/line_store.h"

#include <algorithm>

namespace qs::skin {

void LineStore::push_back(std::wstring_view line) {
    // Example: a 65536-capacity block holding 65530 characters cannot take a 10-character line, so
    // a new block starts. Appending within capacity never reallocates, so views into earlier lines
    // stay valid.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < line.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockChars, line.size()));
    }
    std::wstring& block = blocks_.back();
    index_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                      static_cast<std::uint32_t>(line.size())});
    block.append(line);
}

void LineStore::pop_back() {
    if (index_.empty()) return;
    const Place last = index_.back();
    index_.pop_back();
    // The block is cut back to where the removed line began, which frees its characters for the
    // next push_back.
    blocks_[last.block].resize(last.at);
    // A block left empty at the end goes too.
    while (!blocks_.empty() && blocks_.back().empty() && (index_.empty() || index_.back().block < blocks_.size() - 1))
        blocks_.pop_back();
}

std::vector<std::wstring> LineStore::ToVector() const {
    std::vector<std::wstring> lines;
    lines.reserve(size());
    for (size_t i = 0; i < size(); ++i) lines.emplace_back((*this)[i]);
    return lines;
}

}  // namespace qs::skin
