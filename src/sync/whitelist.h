#pragma once
// The keep-list ("WhiteList"): the names of removable files that the user chose to keep, stored
// one after another with no separator (a.jar and b.jar are stored as "a.jarb.jar"), names matched
// with exact case.
//
// A name counts as kept only when it stands in the stored text as a whole name, never as a piece
// of a longer one: a kept "aa.jar" does not keep "a.jar", and forgetting "a.jar" leaves "aa.jar"
// whole. The stored text is cut into names left to right: at each name start, the longest of
// the names being asked about that begins there is taken (when no '.' follows it, which would
// make it the start of a longer name); otherwise the unknown name runs to the end of the first
// file extension (".jar", ".zip", the extensions of the names asked about ...) that no '.'
// follows, or to the end of the text. Text that is not one of the names asked about is kept
// exactly as it was.
#include <string>
#include <string_view>
#include <vector>

namespace qs::sync {

struct KeepItem {
    std::wstring name;
    bool remove;  // checked in the dialog: delete the file and forget the name
};

// Whether name stands in stored as a whole name; candidates are all the names being asked about
// (name among them).
bool IsKept(std::wstring_view stored, std::wstring_view name, const std::vector<std::wstring>& candidates);

// The keep-list after a press of the delete button, the items taken first to last: a removed
// item's name is forgotten (every whole occurrence), a kept item's name is appended unless it
// already stands in the list. The empty name is never kept.
std::wstring UpdateKeepList(std::wstring stored, const std::vector<KeepItem>& items);

}  // namespace qs::sync
