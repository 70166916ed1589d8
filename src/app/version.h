#pragma once
// The version text of this program file, compared for equality with the manifest's lastversion.
namespace qs {
extern const wchar_t* const ProgramVersion;
}
