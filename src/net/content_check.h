#pragma once
// What a downloaded file must look like before it is stored under its name.
#include <string>

#include "net/content_rules.h"

namespace qs::net {

// The whole check over a file on disk (its head and tail are read); Foreign when it cannot be read.
ContentVerdict CheckFileContent(ContentRule rule, const std::wstring& path);
// The same over an open file (readable); its file position is left anywhere.
ContentVerdict CheckFileContent(ContentRule rule, void* file);

}  // namespace qs::net
