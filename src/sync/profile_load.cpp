// The program's own way into a profile file: read whole, in the system's ANSI code page.
#include "sync/profile.h"
#include "util/files.h"
#include "util/strings.h"

namespace qs::sync {

namespace {
std::wstring SystemAnsi(std::string_view bytes) { return AnsiToWide(bytes); }
}  // namespace

ProfileData ProfileData::Load(const std::wstring& path) { return Parse(ReadAllBytes(path), SystemAnsi); }

}  // namespace qs::sync
