// verify-remote: what the live host (and every mirror) serves, checked against the release.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "commands.h"
#include "config.h"
#include "drift.h"
#include "format.h"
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

// The help text is what --help shows for this command. Its "five at a time" is kParallel, and its
// order of checks (failed transfer, wrong size or hash, stale manifest) matches the kinds of drift
// that CheckFiles, FetchManifest and CompareManifest record.
constexpr char kHelp[] =
    "Usage: quillsync-publish verify-remote [BASE_URL] [--key PUBLICKEY] [--expect MANIFEST [--files-only]]\n"
    "                                       [--mirror URL]... [--unsigned] [--json]\n"
    "\n"
    "Fetches the live manifest (BASE_URL/Update) and every file it names (BASE_URL/mods3/<name>,\n"
    "BASE_URL/Update.exe and the other programs it gives a size and hash for), five at a time, asking\n"
    "every cache on the way for a fresh copy (Cache-Control: no-cache), and checks each file's exact\n"
    "size and SHA-256, and the signature. Prints the release (serial) and lastversion the host serves.\n"
    "A failed transfer is tried up to three more times, 1, 2 and 4 s apart. Shows a progress bar on\n"
    "a terminal (a line per file otherwise), every file that differs and a summary; exits with 1 when\n"
    "anything differs (a cache's stale copy, a failed upload, a stale manifest).\n"
    "\n"
    "  --expect MANIFEST  your release (signed, or not yet uploaded): the host's manifest must be it\n"
    "                     byte for byte (\"the host serves release 3; yours is 4\" otherwise), and\n"
    "                     the files are checked against it\n"
    "  --files-only       with --expect: do not fetch the host's manifest, check only the files yours\n"
    "                     names (before the manifest goes up)\n"
    "  --mirror URL       check this mirror too (repeatable); by default the mirrors of the manifest's\n"
    "                     [mirrors] section, else the configuration's. Hosts are checked side by side;\n"
    "                     a mirror that is behind, serves a different file or does not answer is named\n"
    "  --key PUBLICKEY    a public key, a file holding one, or the private key file; by default the\n"
    "                     configuration's PublicKeys. With none: \"signature NOT checked\", and an\n"
    "                     unsigned manifest counts as a difference unless --unsigned is given\n"
    "  --json             one JSON object per host, a line each\n"
    "\n"
    "The order of a release: upload the files, verify-remote --expect MANIFEST --files-only, upload\n"
    "the manifest last, verify-remote --expect MANIFEST. Players never see a manifest whose files are\n"
    "not there yet, and the last run proves that the host serves your release and no cached one.\n"
    "BASE_URL defaults to the configuration's BaseUrl.\n";

// Worker threads per host in CheckFiles. Each mirror runs its own pool beside the own host's, so
// with two mirrors up to 15 transfers can run at once.
constexpr int kParallel = 5;

// One file to fetch, built once from the reference manifest and shared unchanged by every host, so
// mirrors are held to the same sizes and hashes as the own host.
struct Target {
    std::string shown;  // mods3/<name> or the program's name
    std::string path;   // below the base URL, with its leading "/"
    // Copied from the manifest entry; it may be incomplete or marked invalid, and CheckFiles
    // reports each case differently.
    sync::FileExpectation expected;
};

// Results for one host: one report for the own host and one per mirror. Each is written only by
// the thread that checks that host, and read by RunVerifyRemote only after all threads have
// joined.
struct HostReport {
    std::string base;
    bool mirror = false;
    std::optional<std::uint64_t> serial;
    std::optional<std::string> lastVersion;
    bool manifestFetched = false;
    std::vector<Drift> drift;
    // differing counts files with at least one finding, not findings. The drift list also holds
    // manifest and signature findings, so an empty drift list and differing == 0 are not the same
    // test.
    size_t files = 0, differing = 0;
    // Sums only successful transfers, so failed fetches do not inflate the size shown in the
    // summary.
    std::uint64_t received = 0;
};

std::string SerialText(const std::optional<std::uint64_t>& serial) {
    return serial ? std::to_string(*serial) : std::string("without serial");
}

std::string TrimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.compare(0, 7, "http://") != 0 && base.compare(0, 8, "https://") != 0)
        throw UsageError(base + ": a host's address must start with https:// (or http://)");
    return base;
}

// Builds the fetch list from a manifest. Mod entries whose names RefusalReason rejects are
// reported as "unsafe" with their 1-based entry number (mod3 for index 2) and are never requested
// from any host.
std::vector<Target> TargetsOf(const LoadedManifest& loaded, std::vector<Drift>& drift) {
    std::vector<Target> targets;
    for (size_t i = 0; i < loaded.manifest.mods.entries.size(); ++i) {
        const sync::ModEntry& entry = loaded.manifest.mods.entries[i];
        if (const std::string reason = RefusalReason(entry.name); !reason.empty()) {
            drift.push_back({"unsafe", "mod" + std::to_string(i + 1), "\"" + Utf8Name(entry.name) + "\": " + reason});
            continue;
        }
        targets.push_back({std::string(kModsFolder) + "/" + Utf8Name(entry.name),
                           text::EncodeUtf8(sync::ModUrl(L"", L"/mods3/", entry.name)), entry.expected});
    }
    // The three programs are fetched from directly below the base URL, at "/" plus their name.
    const std::pair<const char*, const sync::FileExpectation*> programs[] = {
        {kUpdateProgramName, &loaded.manifest.programs.updateProgram},
        {kForgeInstallerName, &loaded.manifest.programs.forgeInstaller},
        {kSettingsToolName, &loaded.manifest.programs.settingsTool}};
    // A program is fetched only when the manifest gives it a size or hash, or a malformed one.
    // Including malformed ones lets them surface as "invalid" rather than be silently left out.
    for (const auto& [name, expected] : programs)
        if (expected->Any() || expected->invalid) targets.push_back({name, std::string("/") + name, *expected});
    return targets;
}

// Reads Count and url1..urlN from the manifest's [mirrors] section, stopping at 100 whatever Count
// says. A missing Count gives no mirrors, and empty url entries are skipped.
std::vector<std::string> MirrorsOf(const LoadedManifest& loaded) {
    std::vector<std::string> mirrors;
    const long long count = loaded.profile.ReadInteger(L"mirrors", L"Count", 0);
    for (long long n = 1; n <= count && n <= 100; ++n) {
        const std::wstring url = loaded.profile.ReadString(L"mirrors", L"url" + std::to_wstring(n), L"");
        if (!url.empty()) mirrors.push_back(text::EncodeUtf8(url));
    }
    return mirrors;
}

// The host's manifest against the release: the same bytes, or which release it serves instead.
void CompareManifest(HostReport& report, const LoadedManifest& served, const LoadedManifest& release,
                     const std::string& releaseName) {
    // An identical body means the host serves exactly this release, and nothing is reported.
    if (served.bytes == release.bytes) return;
    const std::string where = report.base + "/Update";
    const std::string ours = SerialText(release.manifest.serial);
    const std::string theirs = SerialText(served.manifest.serial);
    // Only an older serial on both sides counts as stale: a host at 3 against a release at 4 gives
    // "stale" for the own host or "behind" for a mirror. A newer serial, or a serial on only one
    // side, falls to the last branch.
    if (served.manifest.serial && release.manifest.serial && *served.manifest.serial < *release.manifest.serial)
        report.drift.push_back({report.mirror ? "behind" : "stale", where,
                                "the host serves release " + theirs + "; " + releaseName + " is " + ours});
    else if (served.manifest.serial == release.manifest.serial)
        report.drift.push_back({"differs", where, "the host serves other bytes under release " + theirs + " than " +
                                                      releaseName + " (" + ours + ")"});
    else
        report.drift.push_back({"differs", where, "the host serves release " + theirs + "; " + releaseName + " is " + ours});
}

// Fetches and hashes every target from one host with a pool of worker threads, then classifies the
// results in manifest order. At most one finding is recorded per file.
void CheckFiles(HostReport& report, const std::vector<Target>& targets, Progress& progress, const RetryPolicy& policy) {
    std::vector<FetchResult> results(targets.size());
    // The largest files first: the last transfers are then small ones, and no single large file
    // is left running on one connection (and one core) while the others have nothing to do.
    // The results stay in the manifest's order.
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Files with no expected size sort as 0 bytes, so they run last. stable_sort keeps equal sizes
    // in manifest order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return targets[a].expected.bytes.value_or(0) > targets[b].expected.bytes.value_or(0);
    });
    // Shared claim counter: each worker takes the next unclaimed position in order until the list
    // runs out.
    std::atomic<size_t> next{0};
    std::atomic<std::uint64_t> received{0};
    const std::string prefix = report.mirror ? report.base + " " : "";
    auto work = [&] {
        // Each worker opens its own client, so no connection is shared between threads.
        std::unique_ptr<http::Client> client = http::NewClient();
        for (size_t n = next++; n < order.size(); n = next++) {
            const size_t i = order[n];
            // Each index i is claimed by exactly one worker, so no two threads write the same
            // results slot.
            results[i] = FetchAndHash(
                *client, report.base + targets[i].path, policy, nullptr, [&](long long delta) { progress.Bytes(delta); },
                [&](int waitMs) { progress.Waiting(prefix + targets[i].shown, waitMs); });
            const FetchResult& r = results[i];
            if (r.ok) received += r.bytes;
            // The progress line counts a file as matching by the same test the classification
            // below uses. An incomplete expectation can therefore show as a match here and still
            // be reported as "unverified".
            progress.FileDone(prefix + targets[i].shown,
                              r.ok && !targets[i].expected.invalid && targets[i].expected.Matches(r.bytes, r.sha256));
        }
    };
    std::vector<std::thread> workers;
    // No more threads than targets: with 3 targets only 3 workers start, and with none the loop
    // starts none.
    for (int t = 0; t < kParallel && static_cast<size_t>(t) < targets.size(); ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    // Read only after every worker has joined, so the totals are final.
    report.received = received;
    report.files = targets.size();

    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        const FetchResult& r = results[i];
        // Mirror findings carry the full URL, so lines from different hosts can be told apart in
        // one listing.
        const std::string shown = report.mirror ? report.base + t.path : t.shown;
        const size_t before = report.drift.size();
        if (!r.ok) {
            // 404 and 410 mean the host answered that the file is not there ("missing"). Any other
            // failure is a transfer problem ("failed") and carries the fetch error and the attempt
            // count.
            const bool gone = r.status == 404 || r.status == 410;
            report.drift.push_back({gone ? "missing" : "failed", shown,
                                    (gone ? "the host answers " + std::to_string(r.status) : r.error) + " (" +
                                        Plural(static_cast<std::uint64_t>(r.attempts), "attempt", "attempts") + ")"});
        } else if (t.expected.invalid) {
            // Checked before the hash comparison because a malformed expectation has nothing
            // trustworthy to compare against.
            report.drift.push_back({"invalid", shown, "the manifest's size or hash is malformed (the program skips it)"});
        } else if (!t.expected.Matches(r.bytes, r.sha256)) {
            // Only the parts the manifest gives are listed: "1024 bytes, sha256 …", or the hash
            // alone when no size is given.
            std::string says;
            if (t.expected.bytes) says += std::to_string(*t.expected.bytes) + " bytes";
            if (t.expected.sha256)
                says += (says.empty() ? "" : ", ") + std::string("sha256 ") +
                        text::HexOf(t.expected.sha256->data(), t.expected.sha256->size());
            report.drift.push_back({"differs", shown, "the host serves " + Described(r.bytes, r.sha256) +
                                                          "; the manifest says " + says});
        } else if (!t.expected.Complete()) {
            report.drift.push_back({"unverified", shown, "the manifest gives no exact size or SHA-256 for it"});
        }
        // Each branch above adds at most one entry, so this counts each file once.
        if (report.drift.size() != before) ++report.differing;
    }
}

// Fetches BASE/Update and parses it. It returns nothing and records why when the transfer fails or
// the body does not parse. Passing &bytes keeps the body, which CompareManifest later compares
// byte for byte.
std::optional<LoadedManifest> FetchManifest(HostReport& report, const RetryPolicy& policy) {
    std::string bytes;
    std::unique_ptr<http::Client> client = http::NewClient();
    const FetchResult fetched = FetchAndHash(*client, report.base + "/Update", policy, &bytes);
    if (!fetched.ok) {
        // A missing manifest gets advice to use --files-only, since that is the normal state
        // before the manifest is uploaded.
        if (fetched.status == 404 || fetched.status == 410)
            report.drift.push_back({"missing", report.base + "/Update",
                                    "the host has no manifest (" + std::to_string(fetched.status) +
                                        "); before it goes up, --expect MANIFEST --files-only checks the files alone"});
        else
            report.drift.push_back({report.mirror ? "no answer" : "failed", report.base + "/Update",
                                    "the manifest cannot be fetched (" + fetched.error + ")"});
        return std::nullopt;
    }
    // Set as soon as the transfer succeeds, before parsing. A host whose manifest arrived but does
    // not parse still counts as having answered.
    report.manifestFetched = true;
    try {
        // ParseManifest reports a malformed body by throwing Failure, and that becomes a "differs"
        // finding for the host.
        LoadedManifest loaded = ParseManifest(std::move(bytes), report.base + "/Update");
        report.serial = loaded.manifest.serial;
        if (loaded.manifest.lastVersion) report.lastVersion = text::EncodeUtf8(*loaded.manifest.lastVersion);
        return loaded;
    } catch (const Failure& e) {
        report.drift.push_back({"differs", report.base + "/Update", e.what()});
        return std::nullopt;
    }
}

// One JSON line per host. match is files minus differing, and ok depends on the whole drift list,
// so manifest or signature findings make it false even when every file matches. The signature and
// seconds values are shared by all hosts.
std::string HostJson(const HostReport& r, const std::string& signature, double seconds) {
    std::ostringstream out;
    out << "{\"host\":" << JsonString(r.base) << ",\"mirror\":" << (r.mirror ? "true" : "false")
        << ",\"manifestFetched\":" << (r.manifestFetched ? "true" : "false")
        << ",\"serial\":" << (r.serial ? std::to_string(*r.serial) : "null")
        << ",\"lastversion\":" << (r.lastVersion ? JsonString(*r.lastVersion) : "null") << ",\"files\":" << r.files
        << ",\"match\":" << r.files - r.differing << ",\"differ\":" << r.differing << ",\"bytes\":" << r.received
        << ",\"seconds\":" << seconds << ",\"signature\":" << JsonString(signature)
        << ",\"ok\":" << (r.drift.empty() ? "true" : "false") << ",\"differences\":" << DriftJson(r.drift) << "}";
    return out.str();
}

int RunVerifyRemote(const ParsedArgs& args, Output& output) {
    const std::optional<std::string> expectPath = args.Value("expect");
    std::vector<std::string> localPaths;
    if (expectPath) localPaths.push_back(*expectPath);
    // The --expect file's folder is searched for the configuration, so running against a release
    // finds the settings next to it.
    const Config config = FindConfig(args, localPaths);
    // A positional BASE_URL overrides the configuration's BaseUrl.
    std::optional<std::string> base = args.positional.empty() ? config.baseUrl : args.positional[0];
    if (!base) throw UsageError("BASE_URL is required (or BaseUrl in " + std::string(kConfigFileName) + ")");
    if (args.Has("files-only") && !expectPath) throw UsageError("--files-only needs --expect MANIFEST");
    std::vector<crypto::PublicKey> keys;
    // With neither --key nor PublicKeys, keys stays empty and the signature is reported as "not
    // checked".
    if (const std::optional<std::string> key = PublicKeysOf(args, config)) keys = TrustedKeys(*key);
    const bool filesOnly = args.Has("files-only");
    const auto started = std::chrono::steady_clock::now();
    http::Initialise();
    const RetryPolicy policy;

    std::optional<LoadedManifest> release;
    if (expectPath) release = LoadManifest(*expectPath);

    // Aggregate initialisation sets only base; mirror stays false for the own host.
    HostReport own{TrimmedBase(*base)};
    std::optional<LoadedManifest> served;
    if (!filesOnly) {
        served = FetchManifest(own, policy);
        // With no manifest from the host and no release to fall back on, there is nothing to check
        // files against, so the run stops early with the fetch findings on stderr.
        if (!served && !release) {
            for (const Drift& d : own.drift) output.err << "quillsync-publish verify-remote: " << d.Line() << "\n";
            output.err << "Check the address and that the host is up.\n";
            return kFailure;
        }
        if (served && release) CompareManifest(own, *served, *release, "yours");
    }
    // The files are checked against your release when given, else against what the host serves.
    const LoadedManifest& reference = release ? *release : *served;
    // With --files-only the host's manifest is never fetched, so the summary takes the release's
    // serial and lastversion instead.
    if (release && filesOnly) {
        own.serial = release->manifest.serial;
        if (release->manifest.lastVersion) own.lastVersion = text::EncodeUtf8(*release->manifest.lastVersion);
    }
    // The signature is checked once, on the reference manifest, and its findings are filed under
    // the own host only.
    std::vector<Drift> signatureDrift = SignatureFindings(reference, keys, args.Has("unsigned"), output);
    const bool signatureFine = signatureDrift.empty();
    for (Drift& d : signatureDrift) own.drift.push_back(std::move(d));

    // Mirror list priority: --mirror options, then the reference manifest's [mirrors] section,
    // then the configuration's Mirrors.
    std::vector<std::string> mirrorUrls = args.All("mirror");
    if (mirrorUrls.empty()) mirrorUrls = MirrorsOf(reference);
    if (mirrorUrls.empty()) mirrorUrls = config.mirrors;
    std::vector<HostReport> mirrors;
    for (const std::string& url : mirrorUrls) mirrors.push_back({TrimmedBase(url), true});

    // Unsafe mod names are filed under the own host only, although every mirror uses the same
    // target list.
    std::vector<Target> targets = TargetsOf(reference, own.drift);
    std::uint64_t expectedBytes = 0;
    for (const Target& t : targets)
        if (t.expected.bytes) expectedBytes += *t.expected.bytes;
    // The totals cover every host: 10 files of 50 MB with 2 mirrors gives 30 files and 150 MB.
    Progress progress(output, targets.size() * (1 + mirrors.size()), expectedBytes * (1 + mirrors.size()));
    std::vector<std::thread> hosts;
    for (HostReport& mirror : mirrors)
        hosts.emplace_back([&, m = &mirror] {
            if (!filesOnly) {
                std::optional<LoadedManifest> theirs = FetchManifest(*m, policy);
                if (!theirs) return;  // named as not answering; its files are not tried
                // When no release was given, each mirror is compared with the own host's manifest,
                // so a mirror is "behind" relative to what the own host serves.
                CompareManifest(*m, *theirs, reference, release ? "yours" : "the own host's");
            }
            CheckFiles(*m, targets, progress, policy);
        });
    // The own host is checked on the main thread while the mirror threads run.
    CheckFiles(own, targets, progress, policy);
    // All hosts must finish before any report is read below.
    for (std::thread& host : hosts) host.join();
    progress.Finish();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string signature = keys.empty() ? "not checked" : signatureFine ? "valid" : "NOT valid";
    // The exit code covers every host: any finding on a mirror alone also yields kDifferences.
    bool anyDrift = !own.drift.empty();
    for (const HostReport& m : mirrors) anyDrift = anyDrift || !m.drift.empty();
    if (args.Has("json")) {
        output.out << HostJson(own, signature, elapsed) << "\n";
        for (const HostReport& m : mirrors) output.out << HostJson(m, signature, elapsed) << "\n";
        return anyDrift ? kDifferences : kOk;
    }
    for (const Drift& d : own.drift) output.out << d.Line() << "\n";
    for (const HostReport& m : mirrors)
        for (const Drift& d : m.drift) output.out << d.Line() << "\n";
    std::string releaseText;
    if (filesOnly)
        releaseText = "the files of your release " + SerialText(own.serial) +
                      " (the host's manifest not fetched: upload it now, then verify-remote --expect again)";
    else if (own.manifestFetched)
        releaseText = "the host serves release " + SerialText(own.serial) + ", lastversion " +
                      own.lastVersion.value_or("(none)");
    // For example, 12 files with one bad one print "Checked 12 files (…) in …: 11 match, 1
    // differs".
    output.out << "Checked " << Plural(targets.size(), "file", "files") << " (" << Mebibytes(own.received) << ") in "
               << Seconds(elapsed) << ": " << targets.size() - own.differing << " match, " << own.differing
               << (own.differing == 1 ? " differs" : " differ");
    if (!releaseText.empty()) output.out << "; " << releaseText;
    output.out << "; signature " << signature << ".\n";
    // A mirror shows "no answer" only when its manifest never arrived in a normal run. With
    // --files-only no manifest is fetched, so its file counts are shown instead.
    for (const HostReport& m : mirrors)
        output.out << "Mirror " << m.base << ": "
                   << (!m.manifestFetched && !filesOnly ? std::string("no answer")
                                                        : std::to_string(m.files - m.differing) + " of " +
                                                              Plural(m.files, "file", "files") + " match" +
                                                              (filesOnly ? "" : ", release " + SerialText(m.serial)))
                   << (m.drift.empty() ? "; ok" : "; NOT in step") << ".\n";
    return anyDrift ? kDifferences : kOk;
}

}  // namespace

// Built once on first call. The two numbers are minPositional 0 and maxPositional 1, so BASE_URL
// is optional and at most one is accepted.
const Command& VerifyRemoteCommand() {
    static const Command command{"verify-remote",
                                 "check every file the live host (and each mirror) serves against the release",
                                 kHelp,
                                 {{"key", true},
                                  {"expect", true},
                                  {"files-only", false},
                                  {"mirror", true, true},
                                  {"unsigned", false},
                                  {"json", false}},
                                 0,
                                 1,
                                 RunVerifyRemote};
    return command;
}

}  // namespace qs::publish
