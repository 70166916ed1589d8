// verify-remote: what the live host serves, checked against its own manifest.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "commands.h"
#include "drift.h"
#include "key_file.h"
#include "manifest_file.h"
#include "name_rules.h"
#include "pack.h"
#include "progress.h"
#include "remote_fetch.h"
#include "signature_report.h"
#include "sync/names.h"
#include "util/text.h"

namespace qs::publish {

namespace {

constexpr char kHelp[] =
    "Usage: quillsync-publish verify-remote BASE_URL [--key PUBLICKEY]\n"
    "\n"
    "Fetches the live manifest (BASE_URL/Update) and every file it names (BASE_URL/mods3/<name>,\n"
    "BASE_URL/Update.exe and the other programs it gives a size and hash for), five at a time, asking\n"
    "every cache on the way for a fresh copy (Cache-Control: no-cache), and checks each file's exact\n"
    "size and SHA-256; with --key (a public key, a file holding one, or the private key file) the\n"
    "signature too. A failed transfer is tried up to three more times, 1, 2 and 4 s apart. Shows a\n"
    "progress bar on a terminal (a line per file otherwise) and prints every file that differs and a\n"
    "summary; exits with 1 when any file differs (a cache's stale copy, a failed upload).\n";

constexpr int kParallel = 5;

struct Target {
    std::string shown;  // mods3/<name> or the program's name
    std::string url;
    sync::FileExpectation expected;
};

std::string Seconds(double s) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << s << " s";
    return out.str();
}

int RunVerifyRemote(const ParsedArgs& args, Output& output) {
    std::string base = args.positional[0];
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.compare(0, 7, "http://") != 0 && base.compare(0, 8, "https://") != 0)
        throw UsageError("BASE_URL must start with https:// (or http://)");
    std::vector<crypto::PublicKey> keys;
    if (const std::optional<std::string> key = args.Value("key")) keys = TrustedKeys(*key);
    const auto started = std::chrono::steady_clock::now();
    http::Initialise();
    const RetryPolicy policy;

    std::string manifestBytes;
    {
        std::unique_ptr<http::Client> client = http::NewClient();
        const FetchResult fetched = FetchAndHash(*client, base + "/Update", policy, &manifestBytes);
        if (!fetched.ok)
            throw Failure(base + "/Update: the manifest cannot be fetched (" + fetched.error +
                          "); check the address and that the host is up");
    }
    const LoadedManifest loaded = ParseManifest(manifestBytes, base + "/Update");
    std::vector<Drift> drift;
    if (!keys.empty()) drift = SignatureDrift(loaded, keys);

    std::vector<Target> targets;
    std::uint64_t expectedBytes = 0;
    for (size_t i = 0; i < loaded.manifest.mods.entries.size(); ++i) {
        const sync::ModEntry& entry = loaded.manifest.mods.entries[i];
        if (const std::string reason = RefusalReason(entry.name); !reason.empty()) {
            drift.push_back({"unsafe", "mod" + std::to_string(i + 1), "\"" + Utf8Name(entry.name) + "\": " + reason});
            continue;
        }
        const std::wstring base16 = text::DecodeUtf8(base);
        targets.push_back({std::string(kModsFolder) + "/" + Utf8Name(entry.name),
                           text::EncodeUtf8(sync::ModUrl(base16, L"/mods3/", entry.name)), entry.expected});
    }
    const std::pair<const char*, const sync::FileExpectation*> programs[] = {
        {kUpdateProgramName, &loaded.manifest.programs.updateProgram},
        {kForgeInstallerName, &loaded.manifest.programs.forgeInstaller},
        {kSettingsToolName, &loaded.manifest.programs.settingsTool}};
    for (const auto& [name, expected] : programs)
        if (expected->Any() || expected->invalid) targets.push_back({name, base + "/" + name, *expected});
    for (const Target& t : targets)
        if (t.expected.bytes) expectedBytes += *t.expected.bytes;

    Progress progress(output, targets.size(), expectedBytes);
    std::vector<FetchResult> results(targets.size());
    std::atomic<size_t> next{0};
    std::atomic<std::uint64_t> received{0};
    auto work = [&] {
        std::unique_ptr<http::Client> client = http::NewClient();
        for (size_t i = next++; i < targets.size(); i = next++) {
            results[i] = FetchAndHash(*client, targets[i].url, policy, nullptr,
                                      [&](long long delta) { progress.Bytes(delta); });
            const FetchResult& r = results[i];
            if (r.ok) received += r.bytes;
            progress.FileDone(targets[i].shown, r.ok && !targets[i].expected.invalid &&
                                                    targets[i].expected.Matches(r.bytes, r.sha256));
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < kParallel && static_cast<size_t>(t) < targets.size(); ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    progress.Finish();

    size_t differing = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        const FetchResult& r = results[i];
        const size_t before = drift.size();
        if (!r.ok) {
            const bool gone = r.status == 404 || r.status == 410;
            drift.push_back({gone ? "missing" : "failed", t.shown,
                             (gone ? "the host answers " + std::to_string(r.status) : r.error) + " (" +
                                 std::to_string(r.attempts) + (r.attempts == 1 ? " attempt)" : " attempts)")});
        } else if (t.expected.invalid) {
            drift.push_back({"invalid", t.shown, "the manifest's size or hash is malformed (the program skips it)"});
        } else if (!t.expected.Matches(r.bytes, r.sha256)) {
            std::string says;
            if (t.expected.bytes) says += std::to_string(*t.expected.bytes) + " bytes";
            if (t.expected.sha256)
                says += (says.empty() ? "" : ", ") + std::string("sha256 ") +
                        text::HexOf(t.expected.sha256->data(), t.expected.sha256->size());
            drift.push_back({"differs", t.shown, "the host serves " + Described(r.bytes, r.sha256) +
                                                     "; the manifest says " + says});
        } else if (!t.expected.Complete()) {
            drift.push_back({"unverified", t.shown, "the manifest gives no exact size or SHA-256 for it"});
        }
        if (drift.size() != before) ++differing;
    }
    for (const Drift& d : drift) output.out << d.Line() << "\n";
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!output.quiet) {
        std::ostringstream megabytes;
        megabytes.setf(std::ios::fixed);
        megabytes.precision(1);
        megabytes << static_cast<double>(received.load()) / 1048576.0;
        output.out << "Checked " << targets.size() << " files (" << megabytes.str() << " MB) in "
                   << Seconds(elapsed) << ": " << targets.size() - differing << " match, " << differing
                   << (differing == 1 ? " differs" : " differ");
        if (!keys.empty()) {
            bool signatureFine = true;
            for (const Drift& d : drift) signatureFine = signatureFine && d.kind != "signature";
            output.out << "; signature " << (signatureFine ? "valid" : "NOT valid");
        }
        output.out << ".\n";
    }
    return drift.empty() ? kOk : kDifferences;
}

}  // namespace

const Command& VerifyRemoteCommand() {
    static const Command command{"verify-remote", "check every file the live host serves against its manifest",
                                 kHelp, {{"key", true}}, 1, 1, RunVerifyRemote};
    return command;
}

}  // namespace qs::publish
