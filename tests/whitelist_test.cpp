/*
 * Exercises the keep list, which stores kept file names run together with no separator.
 * UpdateKeepList applies the checked items in order to a stored string and returns the new one.
 * IsKept tells whether a name stands in that string as a whole name, reading it against the
 * candidate names it is given. Most cases are names that sit inside, begin or end other names,
 * where a plain substring search would give the wrong answer. The last test shows that whatever
 * UpdateKeepList stores, IsKept reads back as the choices that were made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/whitelist.h"

using qs::sync::IsKept;
using qs::sync::KeepItem;
using qs::sync::UpdateKeepList;

namespace {

// Each row starts from a stored string, applies the items in order and expects the exact resulting
// string, so the order in which kept names are appended is part of what is checked.
TEST(KeepList, UpdateKeepsAndForgetsWholeNamesOnly) {
    struct Row {
        const char* name;
        std::wstring stored;
        std::vector<KeepItem> items;  // remove = the item is checked for deletion
        std::wstring expected;
    };
    const Row rows[] = {
        {"first kept name is stored alone", L"", {{L"a.jar", false}}, L"a.jar"},
        {"a checked name is forgotten", L"a.jar", {{L"a.jar", true}}, L""},
        {"a kept name already there is not added again", L"b.jara.jar", {{L"a.jar", false}}, L"b.jara.jar"},
        {"every occurrence of a checked name goes", L"a.jarb.jara.jar", {{L"a.jar", true}}, L"b.jar"},
        {"nothing checked, nothing kept: unchanged", L"x.jar", {}, L"x.jar"},
        // The substring cases: a name inside a longer stored name is a different name.
        {"keeping a.jar beside a stored aa.jar", L"aa.jar", {{L"a.jar", false}}, L"aa.jara.jar"},
        {"forgetting a.jar leaves aa.jar whole", L"aa.jar", {{L"a.jar", true}}, L"aa.jar"},
        {"forgetting a.jar after it", L"aa.jara.jar", {{L"a.jar", true}}, L"aa.jar"},
        {"forgetting a.jar before it", L"a.jaraa.jar", {{L"a.jar", true}}, L"aa.jar"},
        {"forgetting aa.jar leaves a.jar", L"a.jaraa.jar", {{L"aa.jar", true}, {L"a.jar", false}}, L"a.jar"},
        {"keeping aa.jar beside a stored a.jar", L"a.jar", {{L"aa.jar", false}}, L"a.jaraa.jar"},
        {"a name that another stored name ends with", L"xb.jar", {{L"b.jar", true}}, L"xb.jar"},
        {"a longer name that begins like it", L"a.jar.disabled", {{L"a.jar", true}}, L"a.jar.disabled"},
        {"unknown names around a forgotten one stay as written", L"zzz.zipa.jarqq.litemod", {{L"a.jar", true}},
         L"zzz.zipqq.litemod"},
        {"names match with exact case", L"OptiFine.jar", {{L"optifine.jar", false}}, L"OptiFine.jaroptifine.jar"},
        {"case differs: checking does not forget the other", L"OptiFine.jar", {{L"optifine.jar", true}},
         L"OptiFine.jar"},
        {"an empty name is never kept", L"a.jar", {{L"", false}, {L"", true}}, L"a.jar"},
        {"items in order: kept then forgotten", L"", {{L"a.jar", false}, {L"a.jar", true}}, L""},
        {"items in order: forgotten then kept", L"a.jar", {{L"a.jar", true}, {L"a.jar", false}}, L"a.jar"},
        {"Cyrillic names", L"мод.jarдругой.jar", {{L"мод.jar", true}, {L"новый.jar", false}}, L"другой.jarновый.jar"},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE attaches the row's name to any failure, so a failed table row can be
        // identified without knowing its index.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateKeepList(row.stored, row.items), row.expected);
    }
}

// The candidates are the names IsKept may split the stored string into. "READMEb.jar" reads as one
// name and does not hold b.jar, while "notes.txtb.jar" does, so a split is not found after just
// any character.
TEST(KeepList, IsKeptReadsTheConcatenationAsWholeNames) {
    struct Row {
        const char* name;
        std::wstring stored;
        std::wstring asked;
        std::vector<std::wstring> candidates;
        bool kept;
    };
    const Row rows[] = {
        {"empty list", L"", L"a.jar", {L"a.jar"}, false},
        {"the only name", L"a.jar", L"a.jar", {L"a.jar"}, true},
        {"second of two", L"b.jara.jar", L"a.jar", {L"a.jar"}, true},
        {"inside a longer unknown name", L"aa.jar", L"a.jar", {L"a.jar"}, false},
        {"inside a longer listed name", L"aa.jar", L"a.jar", {L"a.jar", L"aa.jar"}, false},
        {"the longer listed name itself", L"aa.jar", L"aa.jar", {L"a.jar", L"aa.jar"}, true},
        {"the longer name is not inside the shorter", L"a.jar", L"aa.jar", {L"a.jar", L"aa.jar"}, false},
        {"exact case only", L"OptiFine.jar", L"optifine.jar", {L"optifine.jar"}, false},
        {"after an unknown name of another type", L"notes.txtb.jar", L"b.jar", {L"b.jar"}, true},
        {"a name without extension before it", L"READMEb.jar", L"b.jar", {L"b.jar"}, false},
        {"the empty name", L"a.jar", L"", {L"a.jar", L""}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsKept(row.stored, row.asked, row.candidates), row.kept);
    }
}

// What an update stores is read back the same way by the next showing of the dialog.
TEST(KeepList, StoredResultReadsBackAsChosen) {
    const std::vector<std::wstring> names = {L"a.jar", L"aa.jar", L"b.jar", L"ab.jar"};
    // Each of the 16 masks picks one subset of the four names, and bit i set marks names[i] for
    // removal; mask 5 (binary 0101) removes a.jar and b.jar and keeps aa.jar and ab.jar.
    for (unsigned mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        std::vector<KeepItem> items;
        for (size_t i = 0; i < names.size(); ++i) items.push_back({names[i], ((mask >> i) & 1) != 0});
        // zz.jar is named by no item, so it must come through every update untouched.
        const std::wstring stored = UpdateKeepList(L"zz.jar", items);
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(IsKept(stored, items[i].name, names), !items[i].remove) << "item " << i;
        EXPECT_TRUE(IsKept(stored, L"zz.jar", {L"zz.jar"})) << "an unrelated stored name survives";
    }
}

}  // namespace
