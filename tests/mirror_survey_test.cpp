/*
 * Tests the mirror survey from several sides: how one mirror's manifest is judged against the
 * serial the check accepted, and in what order the manifest download moves from the own host to
 * the mirrors. It also covers how mirror base URLs are stored in the data folder and read back,
 * and how survey lines word each state. The last test runs update preparation against a local test
 * host, where the own host has no manifest and a remembered mirror does. The table tests use fakes
 * and hand-made bytes, while that last test reads and writes files under HostRoot and switches the
 * online override for its duration.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "app/self_update.h"
#include "sync/mirror_survey.h"
#include "util/ini_file.h"
#include "signing_support.h"
#include "test_support.h"
#include "util/files.h"

using namespace qs;
using namespace qs::test;

namespace {

// Builds an unsigned manifest with the given serial and an empty mod list, using CRLF line ends
// like the other fixtures.
std::string Manifest(int serial) {
    return "[Update]\r\nserial=" + std::to_string(serial) + "\r\n[modlist]\r\nCount=0\r\n";
}

// Trust that demands a signature and knows only the test publisher's public key. Rows without keys
// pass a default-constructed PublisherTrust instead.
sync::PublisherTrust TrustOfTheTestKey() {
    sync::PublisherTrust trust;
    trust.required = true;
    trust.keys.push_back(TestPublisherKey().publicKey);
    return trust;
}

}  // namespace

// A mirror's manifest judged against the serial the check accepted, with keys and without.
TEST(MirrorSurvey, JudgesAMirrorsManifestAsTheHostsIs) {
    const crypto::KeyPair key = TestPublisherKey();
    // A fresh key pair that TrustOfTheTestKey does not list, so a signature that is valid in
    // itself still comes from an unknown publisher.
    const std::optional<crypto::KeyPair> other = crypto::GenerateP256();
    ASSERT_TRUE(other);
    struct Row {
        const char* what;
        std::string bytes;
        bool withKeys;
        std::optional<std::uint64_t> accepted;
        sync::MirrorState state;
    };
    // Under keys, anything not signed by the known key is Refused whatever its serial. A signed
    // serial at or above the accepted one is Current, and one below it is Behind (4 against 5).
    // Without keys the serial alone decides, and a manifest with no serial counts as Current.
    const Row rows[] = {
        {"signed, the same serial", SignedManifest(Manifest(5), {key}), true, 5, sync::MirrorState::Current},
        {"signed, newer", SignedManifest(Manifest(6), {key}), true, 5, sync::MirrorState::Current},
        {"signed, older", SignedManifest(Manifest(4), {key}), true, 5, sync::MirrorState::Behind},
        {"unsigned under keys", Manifest(5), true, 5, sync::MirrorState::Refused},
        {"signed with a key the program does not know", SignedManifest(Manifest(5), {*other}), true, 5, sync::MirrorState::Refused},
        {"an error page", "<html>404</html>", true, 5, sync::MirrorState::Refused},
        {"without keys, older", Manifest(2), false, 3, sync::MirrorState::Behind},
        {"without keys, the same", Manifest(3), false, 3, sync::MirrorState::Current},
        {"without keys, no serial to compare", "[modlist]\r\nCount=0\r\n", false, 3, sync::MirrorState::Current},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sync::JudgeMirrorManifest(row.bytes, row.withKeys ? TrustOfTheTestKey() : sync::PublisherTrust{},
                                            row.accepted),
                  row.state);
    }
}

// Where the manifest comes from: the own host, else the first mirror that delivers it; a failure
// no mirror can mend asks no mirror.
TEST(MirrorSurvey, TheManifestComesFromAMirrorWhenTheOwnHostFails) {
    // Makes a DownloadResult whose ok is true only for DownloadFailure::None; status is filled in
    // only for the HttpStatus rows.
    const auto result = [](DownloadFailure failure, DWORD status = 0) {
        DownloadResult r;
        r.ok = failure == DownloadFailure::None;
        r.failure = failure;
        r.httpStatus = status;
        return r;
    };
    struct Row {
        const char* what;
        std::map<std::wstring, DownloadResult> answers;  // by base URL; missing: no answer
        std::vector<std::wstring> asked;
        std::optional<std::wstring> servedBy;
        bool ok;
    };
    const std::wstring own = L"http://own", m1 = L"http://m1", m2 = L"http://m2";
    // Hosts are asked in order (own, m1, m2) and the asking stops at the first delivery. servedBy
    // stays empty when the own host delivers. NoAnswer and HTTP errors such as 404 or 503 move on
    // to the next host, but DiskFull ends the search at the own host.
    const Row rows[] = {
        {"the own host delivers", {{own, result(DownloadFailure::None)}}, {own}, std::nullopt, true},
        {"the own host does not answer", {{m1, result(DownloadFailure::None)}}, {own, m1}, m1, true},
        {"404, then a mirror errs, the next delivers",
         {{own, result(DownloadFailure::HttpStatus, 404)}, {m1, result(DownloadFailure::HttpStatus, 503)},
          {m2, result(DownloadFailure::None)}},
         {own, m1, m2}, m2, true},
        {"no host delivers", {}, {own, m1, m2}, std::nullopt, false},
        {"a full disk asks no mirror", {{own, result(DownloadFailure::DiskFull)}}, {own}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::wstring> asked;
        // The fake downloader stands in for the network: it records which base was asked and
        // answers from the row's map, giving NoAnswer for bases the map lacks.
        const sync::ManifestSource source = sync::DownloadManifestFromHosts(
            own, {m1, m2}, L"C:\\nowhere\\Update.ini", DownloadOptions{},
            [&](const std::wstring& url, const std::wstring&, const DownloadOptions&) {
                const std::wstring base = url.substr(0, url.size() - std::wstring(L"/Update").size());
                EXPECT_EQ(url, base + L"/Update");
                asked.push_back(base);
                const auto it = row.answers.find(base);
                return it == row.answers.end() ? result(DownloadFailure::NoAnswer) : it->second;
            });
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(source.servedBy, row.servedBy);
        EXPECT_EQ(source.result.ok, row.ok);
    }
}

// Known mirrors round-trip through KnownMirrors.ini in the data folder. Storing an empty list
// deletes the file, and hand-written entries are filtered when read.
TEST(MirrorSurvey, KnownMirrorsAreRememberedBesideTheSerial) {
    TempDir data;
    // A fresh data folder without the file reads as no mirrors, not as an error.
    EXPECT_TRUE(sync::ReadKnownMirrors(data.Path()).empty());
    const std::vector<std::wstring> mirrors = {L"https://a.example/q", L"http://127.0.0.1:8080"};
    ASSERT_TRUE(sync::RememberKnownMirrors(data.Path(), mirrors));
    EXPECT_EQ(sync::ReadKnownMirrors(data.Path()), mirrors);
    ASSERT_TRUE(sync::RememberKnownMirrors(data.Path(), {}));
    EXPECT_TRUE(sync::ReadKnownMirrors(data.Path()).empty()) << "a manifest without mirrors forgets them";
    EXPECT_FALSE(FileExists(data.Path() + L"\\KnownMirrors.ini")) << "and leaves no file";
    // What is written by hand is read only where it is a mirror base URL.
    WriteFileBytes(data.Path() + L"\\KnownMirrors.ini",
                   "[mirrors]\r\nCount=3\r\nurl1=https://a.example/\r\nurl2=https://b.example\r\nurl3=c\r\n");
    // Of the three hand-written entries only url2 is kept: url1 ends in a slash and url3 is no URL
    // at all. The invalid entries are skipped rather than failing the whole read.
    EXPECT_EQ(sync::ReadKnownMirrors(data.Path()), std::vector<std::wstring>{L"https://b.example"});
    // A base URL containing a space is refused on writing, and RememberKnownMirrors reports false.
    EXPECT_FALSE(sync::RememberKnownMirrors(data.Path(), {L"https://a.example/q r"}));
}

TEST(MirrorSurvey, LinesNameTheHost) {
    sync::SurveyedMirror behind{L"https://m.example/q", sync::MirrorState::Behind, 3};
    // A line names the mirror by host and path without its scheme. A Behind line quotes both the
    // mirror's serial and the accepted one, here 3 and 5.
    EXPECT_EQ(sync::SurveyLine(behind, 5), L"Зеркало m.example/q отстаёт (выпуск 3, принят 5): файлы с него не берутся.");
    sync::SurveyedMirror refused{L"https://m.example/q", sync::MirrorState::Refused, std::nullopt};
    EXPECT_EQ(sync::SurveyLine(refused, 5), L"Зеркало m.example/q: конфиг не принят, файлы с него не берутся.");
    sync::SurveyedMirror silent{L"https://m.example/q", sync::MirrorState::Silent, std::nullopt};
    EXPECT_EQ(sync::SurveyLine(silent, 5), L"Зеркало m.example/q не отвечает.");
    sync::SurveyedMirror current{L"https://m.example/q", sync::MirrorState::Current, 5};
    // A Current mirror gives an empty string rather than a line.
    EXPECT_EQ(sync::SurveyLine(current, 5), L"");
    // HostsAnsweredLine takes the number that answered first, then the total.
    EXPECT_EQ(sync::HostsAnsweredLine(2, 3), L"Хостов ответило: 2 из 3.");
}

// At the start: the own host has no manifest, the mirror remembered from the last accepted one
// has it; its version is the one offered, and the new program is asked of that mirror.
TEST(MirrorSurvey, TheStartUpReadsTheManifestFromARememberedMirror) {
    // Runs against the local test host. The request log is emptied first, so that only requests
    // made by this test are searched afterwards.
    TempDir data, program;
    // The own host answers the manifest request with 404, so the manifest has to come from the
    // mirror.
    HostPut(L"unit-own/Update", "", "404");
    HostPut(L"unit-mirror/Update", "[Update]\r\nlastversion=7.7.7.7\r\n[modlist]\r\nCount=0\r\n");
    // With no program file on the mirror, the install cannot finish and the outcome is
    // NotInstalled, while latestVersion still shows which manifest was read.
    HostRemove(L"unit-mirror/Update.exe");
    ASSERT_TRUE(sync::RememberKnownMirrors(data.Path(), {HostUrl() + L"/unit-mirror"}));
    WriteFileBytes(HostRoot() + L"\\_requests.log", "");
    // Forces the online state for PrepareUpdate and resets it to nullopt right after, so later
    // tests see the default.
    SetOnlineOverride(true);
    const UpdatePlan plan =
        PrepareUpdate(UpdateSetup{HostUrl() + L"/unit-own", data.Path(), L"1.2.6.2", program.Path() + L"\\Quillsync.exe"});
    SetOnlineOverride(std::nullopt);
    EXPECT_EQ(plan.latestVersion, L"7.7.7.7");
    EXPECT_EQ(plan.outcome, UpdateOutcome::NotInstalled) << "the mirror has no program file";
    const std::string requests = ReadFileBytes(HostRoot() + L"\\_requests.log");
    // The program file is requested from the mirror that served the manifest, never from the own
    // host.
    EXPECT_NE(requests.find("/unit-mirror/Update.exe"), std::string::npos);
    EXPECT_EQ(requests.find("/unit-own/Update.exe"), std::string::npos);
    // Removes the manifests this test published, so other tests using the same host do not see
    // them.
    HostRemove(L"unit-own/Update");
    HostRemove(L"unit-mirror/Update");
}
