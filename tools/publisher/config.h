#pragma once
// quillsync-publish.ini: what an operator would otherwise retype for every command (the host's
// base URL, the public keys, the private key file's path, the mirrors). It lies in the parent of
// the release folder; command-line options override it. It never holds the private key itself.
//
//     [publish]
//     BaseUrl=https://files.example.org/brevalo
//     PublicKeys=<88 characters>[,<88 characters>...]
//     PrivateKey=keys/brevalo.key          (relative to the configuration's folder)
//     Mirrors=https://mirror.example.net/brevalo[,...]
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace qs::publish {

inline constexpr char kConfigFileName[] = "quillsync-publish.ini";

struct Config {
    std::string path;  // empty when none was found
    std::optional<std::string> baseUrl, publicKeys, privateKey;
    std::vector<std::string> mirrors;
};

// The configuration given with --config, or else the first quillsync-publish.ini found beside or
// one folder above any of the local paths, or in the current folder. Throws Failure when a file
// named by --config cannot be read.
Config FindConfig(const ParsedArgs& args, const std::vector<std::string>& localPaths);
Config ReadConfig(const std::string& path);

// The configuration's text.
std::string ConfigText(const Config& config);

// The public keys in force: --key, else the configuration's; empty when none is known.
std::optional<std::string> PublicKeysOf(const ParsedArgs& args, const Config& config);

}  // namespace qs::publish
