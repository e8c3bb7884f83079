// The manifest's paths taken together: a path listed twice, or a file
// listed below another file, makes the manifest invalid (two transfers would
// share one partial file, or a file would have to be a folder too); and the
// optional "previous" key, where a file's previous version lived, is kept
// when it is a path by the rule and dropped otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/manifest.h"

namespace ondrel {

namespace {

const std::string kDigest(64, 'c');

std::string entry(const std::string& path, const std::string& extra = {}) {
    return R"({"path":")" + path + R"(","size":3,"sha256":")" + kDigest + "\"" + extra + "}";
}

std::string manifestOf(const std::vector<std::string>& entries) {
    std::string files;
    for (const std::string& e : entries) files += (files.empty() ? "" : ",") + e;
    return R"({"ok":true,"game":{"slug":"g"},"files":[)" + files + "]}";
}

TEST(ManifestPaths, ClashingPathsMakeTheManifestInvalid) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::string named;  // the path the refusal names; empty: accepted
    };
    const std::vector<Case> cases = {
        {"distinct paths", {entry("a"), entry("b"), entry("d/a")}, ""},
        {"a path twice", {entry("a"), entry("b"), entry("a")}, "a"},
        {"a nested path twice", {entry("d/e/f.pak"), entry("d/e/f.pak")}, "d/e/f.pak"},
        {"twice with other keys", {entry("a", R"(,"blocks":"x")"), entry("a", R"(,"previous":"b")")}, "a"},
        {"the later of three", {entry("x"), entry("y"), entry("y"), entry("x")}, "y"},
        {"a file below a file", {entry("data"), entry("data/level.pak")}, "data/level.pak"},
        {"a file below a file listed later", {entry("d/e/f"), entry("d")}, "d/e/f"},
        {"a file deep below a file", {entry("d/e"), entry("d/e/f/g")}, "d/e/f/g"},
        // Byte-wise names: neither case, nor a shared prefix, nor a name
        // extending another are the same path.
        {"only the case differs", {entry("Data"), entry("data")}, ""},
        {"a shared prefix", {entry("data"), entry("data.pak"), entry("data2/x")}, ""},
        {"a folder and a file beside it", {entry("d/a"), entry("d.part1"), entry("d a")}, ""},
    };
    for (const Case& c : cases) {
        GameManifest manifest;
        const ManifestCheck check = checkManifest(manifestOf(c.entries), manifest);
        if (c.named.empty()) {
            EXPECT_EQ(check.problem, ManifestProblem::None) << c.what << ": " << check.path;
            EXPECT_EQ(manifest.files.size(), c.entries.size()) << c.what;
        } else {
            EXPECT_EQ(check.problem, ManifestProblem::BadEntry) << c.what;
            EXPECT_EQ(check.path, c.named) << c.what;
            EXPECT_TRUE(manifest.files.empty()) << c.what;
        }
    }
}

TEST(ManifestPaths, PreviousIsKeptOrDropped) {
    struct Case {
        const char* what;
        std::string json;  // the raw value of "previous"; empty: no key
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"another path", R"("old/big.pak")", "old/big.pak"},
        {"a listed path", R"("next")", "next"},
        {"absent", "", ""},
        {"its own path", R"("big.pak")", ""},
        {"empty", R"("")", ""},
        {"a number", "7", ""},
        {"an object", R"({"path":"old"})", ""},
        {"leading slash", R"("/etc/passwd")", ""},
        {"parent folder", R"("../other/big.pak")", ""},
        {"a partial file", R"("big.pak.part")", ""},
        {"the digest cache", R"(".ondrel_state")", ""},
        {"401 bytes", "\"" + std::string(401, 'p') + "\"", ""},
    };
    for (const Case& c : cases) {
        const std::string key = c.json.empty() ? "" : R"(,"previous":)" + c.json;
        GameManifest manifest;
        const ManifestCheck check = checkManifest(manifestOf({entry("big.pak", key), entry("next")}), manifest);
        ASSERT_EQ(check.problem, ManifestProblem::None) << c.what << ": " << check.path;
        EXPECT_EQ(manifest.files[0].previous, c.kept) << c.what;
        EXPECT_EQ(manifest.files[1].previous, "") << c.what;
    }
}

}  // namespace

}  // namespace ondrel
