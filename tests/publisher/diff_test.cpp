// diff: a release's changes between two manifests, as text and as JSON.
#include <gtest/gtest.h>

#include "publish_test_support.h"

namespace qs::publish::test {
namespace {

// Three different 64-character values shaped like SHA-256 hex digests; a file whose digest differs
// between the two manifests is one way for diff to find a change.
const std::string kHashA(64, 'a'), kHashB(64, 'b'), kHashC(64, 'c');

// The release before: four mods, one removable file, Update.exe at 1.2.6.2.
const std::string kOld =
    "[Update]\r\nlastversion=1.2.6.2\r\nserial=4\r\nexebytes=100\r\nexesha256=" + kHashA +
    "\r\n[modlist]\r\nCount=4\r\n"
    "mod1=jei.jar\r\nmod1size=1010\r\nmod1bytes=1034000\r\nmod1sha256=" + kHashA + "\r\n"
    "mod2=Baubles.jar\r\nmod2size=120\r\nmod2bytes=122000\r\nmod2sha256=" + kHashB + "\r\n"
    "mod3=old-map.jar\r\nmod3size=80\r\nmod3bytes=81000\r\nmod3sha256=" + kHashC + "\r\n"
    "mod4=Сервер.jar\r\nmod4size=75\r\nmod4bytes=76000\r\nmod4sha256=" + kHashA + "\r\n"
    "[dellist]\r\nCount=1\r\nmod1=OptiFine.jar\r\n";

// The release after: jei re-published under its name, old-map gone, a new mod, Update.exe and its
// version raised, one more removable file.
const std::string kNew =
    "[Update]\r\nlastversion=1.2.7.0\r\nserial=5\r\nexebytes=101\r\nexesha256=" + kHashB +
    "\r\n[modlist]\r\nCount=4\r\n"
    "mod1=Baubles.jar\r\nmod1size=120\r\nmod1bytes=122000\r\nmod1sha256=" + kHashB + "\r\n"
    "mod2=jei.jar\r\nmod2size=1012\r\nmod2bytes=1036000\r\nmod2sha256=" + kHashB + "\r\n"
    "mod3=journeymap.jar\r\nmod3size=2430\r\nmod3bytes=2488000\r\nmod3sha256=" + kHashC + "\r\n"
    "mod4=сервер.jar\r\nmod4size=75\r\nmod4bytes=76000\r\nmod4sha256=" + kHashA + "\r\n"
    "[dellist]\r\nCount=2\r\nmod1=OptiFine.jar\r\nmod2=old-map.jar\r\n";

// Every kind of change at once. Mods are paired by name without regard to case, not by their modN
// position. The mod that moves from mod1 to mod2 with a new digest and size is listed as changed.
// The unchanged mod that moves from mod2 to mod1 is not listed. The Cyrillic name that only
// changes case is listed as changed, with its old spelling. Update.exe counts as changed from its
// exebytes and exesha256 pair.
TEST(Diff, ListsTheReleasesChanges) {
    TempFolder dir;
    Put(dir / "old", Utf16LeFile(kOld));
    Put(dir / "new", Utf16LeFile(kNew));
    const RunResult text = RunPublish({"diff", dir / "old", dir / "new"});
    // Exit code 1 says the manifests differ; the tests below get 0 when nothing differs and 2 for
    // a file that is no manifest.
    EXPECT_EQ(text.code, 1);
    // Sizes come from the modNsize fields, shown as KB. The removable section lists only names
    // that are new in [dellist], so the name present in both releases is not shown.
    EXPECT_EQ(text.out,
              "Program version: 1.2.6.2 -> 1.2.7.0\n"
              "Serial: 4 -> 5\n"
              "Added (1):\n"
              "  + journeymap.jar (2430 KB)\n"
              "Removed (1):\n"
              "  - old-map.jar (80 KB)\n"
              "Changed (2):\n"
              "  * jei.jar (1010 KB -> 1012 KB)\n"
              "  * сервер.jar (was Сервер.jar) (75 KB -> 75 KB)\n"
              "Programs:\n"
              "  * Update.exe changed\n"
              "Removable files:\n"
              "  + old-map.jar\n");
    // The JSON form carries each entry whole (name, KB, bytes, digest), both sides of a change,
    // and the removable names as added and dropped lists.
    const RunResult json = RunPublish({"diff", dir / "old", dir / "new", "--json"});
    EXPECT_EQ(json.code, 1);
    // "dropped" stays empty because the one old [dellist] name is still in the new list.
    EXPECT_EQ(json.out,
              "{\"version\":{\"old\":\"1.2.6.2\",\"new\":\"1.2.7.0\"},\"serial\":{\"old\":4,\"new\":5},"
              "\"added\":[{\"name\":\"journeymap.jar\",\"sizeKb\":2430,\"bytes\":2488000,\"sha256\":\"" + kHashC + "\"}],"
              "\"removed\":[{\"name\":\"old-map.jar\",\"sizeKb\":80,\"bytes\":81000,\"sha256\":\"" + kHashC + "\"}],"
              "\"changed\":[{\"old\":{\"name\":\"jei.jar\",\"sizeKb\":1010,\"bytes\":1034000,\"sha256\":\"" + kHashA +
              "\"},\"new\":{\"name\":\"jei.jar\",\"sizeKb\":1012,\"bytes\":1036000,\"sha256\":\"" + kHashB + "\"}},"
              "{\"old\":{\"name\":\"Сервер.jar\",\"sizeKb\":75,\"bytes\":76000,\"sha256\":\"" + kHashA +
              "\"},\"new\":{\"name\":\"сервер.jar\",\"sizeKb\":75,\"bytes\":76000,\"sha256\":\"" + kHashA + "\"}}],"
              "\"programs\":[{\"name\":\"Update.exe\",\"change\":\"changed\"}],"
              "\"removable\":{\"added\":[\"old-map.jar\"],\"dropped\":[]}}\n");
}

// The same four mods under new modN numbers, with the same Update.exe and the same [dellist]; only
// the serial rises, from 4 to 5.
TEST(Diff, SameFilesInAnotherOrderAreNoChange) {
    TempFolder dir;
    const std::string reordered =
        "[Update]\r\nlastversion=1.2.6.2\r\nserial=5\r\nexebytes=100\r\nexesha256=" + kHashA +
        "\r\n[modlist]\r\nCount=4\r\n"
        "mod1=Сервер.jar\r\nmod1size=75\r\nmod1bytes=76000\r\nmod1sha256=" + kHashA + "\r\n"
        "mod2=old-map.jar\r\nmod2size=80\r\nmod2bytes=81000\r\nmod2sha256=" + kHashC + "\r\n"
        "mod3=Baubles.jar\r\nmod3size=120\r\nmod3bytes=122000\r\nmod3sha256=" + kHashB + "\r\n"
        "mod4=jei.jar\r\nmod4size=1010\r\nmod4bytes=1034000\r\nmod4sha256=" + kHashA + "\r\n"
        "[dellist]\r\nCount=1\r\nmod1=OptiFine.jar\r\n";
    Put(dir / "old", Utf16LeFile(kOld));
    Put(dir / "new", Utf16LeFile(reordered));
    const RunResult r = RunPublish({"diff", dir / "old", dir / "new"});
    // A serial change alone is no change to the files: the exit code is 0, and the serial line is
    // still printed.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Program version: 1.2.6.2 (unchanged)\nSerial: 4 -> 5\nNo changes to the files.\n");
}

// The second file is an HTML error page: exit code 2, the file named on stderr, and nothing on
// stdout, so no partial diff is printed.
TEST(Diff, NamesAFileThatIsNoManifest) {
    TempFolder dir;
    Put(dir / "old", Utf16LeFile(kOld));
    Put(dir / "page.html", "<html>502 Bad Gateway</html>");
    const RunResult r = RunPublish({"diff", dir / "old", dir / "page.html"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("page.html"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace qs::publish::test
