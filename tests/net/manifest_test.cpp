// The manifest check: which bodies become a GameManifest, and what is wrong
// with each one that does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "net/manifest.h"

namespace ondrel {

namespace {

// Sixty-four hex digits, the shape of a SHA-256 digest. No file contents exist in these tests, so
// only the form of the value matters, not what it hashes.
const std::string kDigest(64, 'a');
// What a refusal says: the problem and, for a bad entry, its path.
struct Why {
    // The defaults double as the expected value for an accepted body: Why{} means no problem and
    // no path.
    ManifestProblem problem = ManifestProblem::None;
    std::string path;
    bool operator==(const Why&) const = default;
};
// Lets a failed assertion print a readable Why. The problem appears as its enum number, so a
// refused path reads as that number followed by the path.
std::ostream& operator<<(std::ostream& out, const Why& why) {
    return out << static_cast<int>(why.problem) << " " << why.path;
}
// For these four refusals the expected path is empty. Comparing whole Why values therefore also
// checks that no path is reported where none belongs.
const Why kNotAccepted{ManifestProblem::NotAccepted, ""};
const Why kBadSlug{ManifestProblem::BadSlug, ""};
const Why kBadLaunch{ManifestProblem::UnsafeLaunchPath, ""};
const Why kNoFiles{ManifestProblem::NoFiles, ""};
// A bad entry is identified by its path as listed. An empty argument stands for an entry that has
// no path to name.
Why badEntry(const std::string& path) {
    return {ManifestProblem::BadEntry, path};
}

// The size is pasted in as raw JSON without quotes, so a caller can pass null, -5 or a quoted
// string to test other types. Path and digest go between quotes unescaped, so a quote or backslash
// in them must already be written as JSON.
std::string file(const std::string& path, const std::string& size = "1", const std::string& digest = kDigest) {
    return R"({"path":")" + path + R"(","size":)" + size + R"(,"sha256":")" + digest + R"("})";
}

// A body with the given raw JSON for each top-level key; an empty string leaves the key out.
std::string body(const std::string& ok, const std::string& game, const std::string& launch, const std::string& files) {
    std::string text = "{";
    // Appends to text by reference. An empty value returns before the comma is written, so leaving
    // a key out cannot produce a stray comma.
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        // A length above 1 means a key already follows the opening brace. With ok left out, game
        // is the first key written and gets no comma: {"game":...,"files":[...]}.
        if (text.size() > 1) text += ',';
        text += std::string("\"") + key + "\":" + value;
    };
    add("ok", ok);
    add("game", game);
    add("launch", launch);
    add("files", files);
    return text + "}";
}

// A body that passes, with only the file list exchangeable. Tests about single entries use it so
// that slug, name and launch path cannot be the cause of a refusal.
std::string validBody(const std::string& files = "[" + file("bin/game") + "]") {
    return body("true", R"({"slug":"my-game_2","name":"Моя игра"})", R"("bin/game")", files);
}

// Numbers the paths from 0, so they are all distinct, and gives each file the default size of 1.
// The total size of an accepted list then equals count; a count of 0 gives an empty array.
std::string repeatedFiles(size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += file("data/f" + std::to_string(i) + ".bin");
    }
    return text + "]";
}

// The outcome of one run. The manifest starts out default-constructed, so its contents mean
// something only when accepted is true.
struct Check {
    bool accepted = false;
    GameManifest manifest;
    Why message;  // streamed after a failed assertion
};

// Runs checkManifest on a fresh manifest and copies the problem and path into a Why, so tests can
// compare and print both in one assertion. Accepted means exactly that the problem is None.
Check check(const std::string& text) {
    Check result;
    const ManifestCheck found = checkManifest(text, result.manifest);
    result.accepted = found.problem == ManifestProblem::None;
    result.message = {found.problem, found.path};
    return result;
}

// Unknown keys such as "extra" are ignored, and from a launch object the "linux" entry is taken,
// not "windows".
TEST(ManifestCheck, AcceptsAValidManifest) {
    const std::string text = body("true", R"({"slug":"my-game_2","name":"Моя игра","extra":[1,{}]})",
                                  R"({"windows":"game.exe","linux":"bin/game"})",
                                  "[" + file("bin/game", "1000") + "," + file("data/a b.pak", "24") + "]");
    // Whitespace around the JSON is allowed, in contrast to the trailing " x" that the rejected
    // bodies include.
    const Check c = check(" \n" + text + "\t");
    ASSERT_TRUE(c.accepted) << c.message;
    EXPECT_EQ(c.manifest.slug, "my-game_2");
    EXPECT_EQ(c.manifest.name, "Моя игра");
    EXPECT_EQ(c.manifest.launch, "bin/game");
    ASSERT_EQ(c.manifest.files.size(), 2u);
    EXPECT_EQ(c.manifest.files[0].path, "bin/game");
    EXPECT_EQ(c.manifest.files[0].size, 1000u);
    EXPECT_EQ(c.manifest.files[0].sha256, kDigest);
    EXPECT_EQ(c.manifest.files[1].path, "data/a b.pak");
    // The total is the sum over the entries: 1000 + 24.
    EXPECT_EQ(c.manifest.totalSize, 1024u);
}

// Each body departs from a valid one in what its label names, and the expected Why pins down which
// check refuses it. The last case holds two bad entries, "/abs" and then "..", and expects the
// first, so entries must be judged in list order.
TEST(ManifestCheck, RejectedBodies) {
    struct Case {
        const char* what;
        std::string text;
        Why message;
    };
    // The smallest valid file list and game object. Cases reuse them for the parts they are not
    // testing, so the refusal can only come from the part that was changed.
    const std::string files = "[" + file("a") + "]";
    const std::string game = R"({"slug":"g"})";
    const std::vector<Case> cases = {
        {"not JSON", "<html>", kNotAccepted},
        {"empty body", "", kNotAccepted},
        {"trailing content", validBody() + " x", kNotAccepted},
        {"top level is an array", "[" + validBody() + "]", kNotAccepted},
        {"ok missing", body("", game, "", files), kNotAccepted},
        {"ok false", body("false", game, "", files), kNotAccepted},
        {"ok as a string", body("\"true\"", game, "", files), kNotAccepted},
        {"ok as a number", body("1", game, "", files), kNotAccepted},
        {"game missing", body("true", "", "", files), kBadSlug},
        {"game not an object", body("true", "\"g\"", "", files), kBadSlug},
        {"slug a number", body("true", R"({"slug":5})", "", files), kBadSlug},
        {"slug empty", body("true", R"({"slug":""})", "", files), kBadSlug},
        {"slug of 65 characters", body("true", R"({"slug":")" + std::string(65, 's') + "\"}", "", files), kBadSlug},
        {"slug with a period", body("true", R"({"slug":"a.b"})", "", files), kBadSlug},
        {"slug with a space", body("true", R"({"slug":"a b"})", "", files), kBadSlug},
        {"slug with a slash", body("true", R"({"slug":"a/b"})", "", files), kBadSlug},
        {"slug with a Cyrillic letter", body("true", R"({"slug":"игра"})", "", files), kBadSlug},
        {"slug with a zero byte", body("true", R"({"slug":"a\u0000"})", "", files), kBadSlug},
        {"launch with a leading slash", body("true", game, R"("/bin/sh")", files), kBadLaunch},
        {"launch with ..", body("true", game, R"("bin/../../x")", files), kBadLaunch},
        {"linux launch unsafe", body("true", game, R"({"linux":"../x"})", files), kBadLaunch},
        {"files missing", body("true", game, "", ""), kNoFiles},
        {"files empty", body("true", game, "", "[]"), kNoFiles},
        {"files an object", body("true", game, "", R"({"path":"a"})"), kNoFiles},
        {"100,001 files", body("true", game, "", repeatedFiles(100001)), kNoFiles},
        {"63-character digest", body("true", game, "", "[" + file("x/a", "1", std::string(63, 'a')) + "]"),
         badEntry("x/a")},
        {"65-character digest", body("true", game, "", "[" + file("x/b", "1", std::string(65, 'a')) + "]"),
         badEntry("x/b")},
        {"digest not a string", body("true", game, "", R"([{"path":"c","sha256":1}])"), badEntry("c")},
        {"file without path", body("true", game, "", R"([{"size":1,"sha256":")" + kDigest + "\"}]"), badEntry("")},
        {"file not an object", body("true", game, "", "[1]"), badEntry("")},
        {"unsafe file path", body("true", game, "", "[" + file("../evil") + "]"), badEntry("../evil")},
        {"partial file name", body("true", game, "", "[" + file("a.part") + "]"), badEntry("a.part")},
        {"digest cache name", body("true", game, "", "[" + file(".ondrel_state") + "]"), badEntry(".ondrel_state")},
        {"stops at the first bad entry",
         body("true", game, "", "[" + file("ok") + "," + file("/abs") + "," + file("..") + "]"), badEntry("/abs")},
    };
    for (const auto& c : cases) {
        const Check result = check(c.text);
        // EXPECT rather than ASSERT, so one failing case does not hide the ones after it; the
        // label tells them apart.
        EXPECT_FALSE(result.accepted) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
    }
}

// The shared path rule decides every file path and the launch path: a name
// the launcher could not store beside its partial download, a folder where a
// partial download would go, the digest cache's name at the top (as a file
// or a folder) are refused; the same names one step short of that pass.
TEST(ManifestCheck, PathRuleAtItsEdges) {
    struct Case {
        std::string path;
        bool accepted;
    };
    // The length limit applies to a single component, not the whole path: a partial download adds
    // ".part", so 250 + 5 = 255 bytes is the longest name that fits, and 251 is refused with or
    // without a folder in front. A bare ".part" passes because nothing stands before the suffix.
    const std::vector<Case> cases = {
        {std::string(252, 'n'), false},
        {std::string(251, 'n'), false},
        {"data/" + std::string(252, 'n'), false},
        {std::string(250, 'n'), true},
        {"data/" + std::string(250, 'n'), true},
        {"x.part/y", false},
        {"a/b.part", false},
        {"a.part", false},
        {".ondrel_state/x", false},
        {".ondrel_state", false},
        {"sub/.ondrel_state", true},
        {"sub/.ondrel_state/x", true},
        {".part", true},
    };
    const std::string game = R"({"slug":"g"})";
    for (const Case& c : cases) {
        // A valid entry comes first, so the refusal has to name the offending second entry rather
        // than simply the first one in the list.
        const Check asFile = check(body("true", game, "", "[" + file("ok") + "," + file(c.path) + "]"));
        EXPECT_EQ(asFile.accepted, c.accepted) << c.path;
        EXPECT_EQ(asFile.message, c.accepted ? Why{} : badEntry(c.path)) << c.path;
        // The launch path is tested against the same rule but is not in the file list. The
        // accepted cases thus also show that launch need not name a listed file.
        const Check asLaunch = check(body("true", game, "\"" + c.path + "\"", "[" + file("ok") + "]"));
        EXPECT_EQ(asLaunch.accepted, c.accepted) << c.path;
        EXPECT_EQ(asLaunch.message, c.accepted ? Why{} : kBadLaunch) << c.path;
    }
}

// A caller may pass a manifest that already holds data, so checkManifest must not write to it
// before the whole body has passed.
TEST(ManifestCheck, FailureLeavesTheOutputUntouched) {
    GameManifest manifest;
    manifest.slug = "previous";
    manifest.files.push_back({"kept", 7, kDigest});
    // The slug and the first entry are valid, and only the last entry fails. An implementation
    // that filled the output while reading would already have replaced the slug or the files by
    // then.
    EXPECT_EQ(
        checkManifest(body("true", R"({"slug":"g"})", "", "[" + file("ok") + "," + file("..") + "]"), manifest).problem,
        ManifestProblem::BadEntry);
    EXPECT_EQ(manifest.slug, "previous");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].path, "kept");
}

// Name and launch are lenient where the slug is strict: a missing name or one of the wrong type
// becomes the slug, and a launch value of the wrong type becomes empty. An unsafe launch string is
// different and still refuses the manifest, as the rejected bodies show.
TEST(ManifestCheck, DefaultsAndLenientFields) {
    struct Case {
        const char* what;
        std::string game;
        std::string launch;
        std::string name;
        std::string launchPath;
    };
    // The longest slug allowed; 65 characters is among the rejected bodies. With no name given,
    // the full slug also has to come through as the name.
    const std::string slug64(64, 'z');
    const std::vector<Case> cases = {
        {"name missing falls back to the slug", R"({"slug":"g"})", "", "g", ""},
        {"empty name falls back to the slug", R"({"slug":"g","name":""})", "", "g", ""},
        {"name of another type falls back to the slug", R"({"slug":"g","name":7})", "", "g", ""},
        {"slug of 64 characters", R"({"slug":")" + slug64 + "\"}", "", slug64, ""},
        {"first of two slugs counts", R"({"slug":"first","slug":"второй"})", "", "first", ""},
        {"launch object without linux", R"({"slug":"g"})", R"({"windows":"game.exe"})", "g", ""},
        {"launch linux not a string", R"({"slug":"g"})", R"({"linux":1})", "g", ""},
        {"launch a number", R"({"slug":"g"})", "5", "g", ""},
        {"launch an empty string", R"({"slug":"g"})", "\"\"", "g", ""},
        {"launch a plain string", R"({"slug":"g"})", "\"run.sh\"", "g", "run.sh"},
    };
    for (const auto& c : cases) {
        const Check result = check(body("true", c.game, c.launch, "[" + file("a") + "]"));
        // ASSERT ends the test here, because the name and launch of a refused manifest would only
        // add misleading failures.
        ASSERT_TRUE(result.accepted) << c.what << ": " << result.message;
        EXPECT_EQ(result.manifest.name, c.name) << c.what;
        EXPECT_EQ(result.manifest.launch, c.launchPath) << c.what;
    }
}

// A file's block index name is optional: a valid one is kept, anything else
// (another type, a path the launcher would not request, too long) is
// dropped, and the file is then fetched whole; the manifest stands.
TEST(ManifestCheck, BlockIndexNameIsKeptOrDropped) {
    struct Case {
        const char* what;
        std::string json;  // the raw value of "blocks"; empty: no key
        std::string kept;
    };
    // The length limit is inclusive: 128 bytes are kept and 129 dropped. A dropped value leaves
    // the field empty, so it looks the same as an absent key.
    const std::vector<Case> cases = {
        {"a digest", "\"" + kDigest + "\"", kDigest},
        {"a relative path", R"("ab/cd/index")", "ab/cd/index"},
        {"128 bytes", "\"" + std::string(128, 'b') + "\"", std::string(128, 'b')},
        {"absent", "", ""},
        {"129 bytes", "\"" + std::string(129, 'b') + "\"", ""},
        {"empty", R"("")", ""},
        {"a number", "12", ""},
        {"null", "null", ""},
        {"an object", R"({"name":"x"})", ""},
        {"an array", R"(["x"])", ""},
        {"leading slash", R"("/etc/passwd")", ""},
        {"parent folder", R"("../manifest.json")", ""},
        {"inner parent folder", R"("a/../../b")", ""},
        {"empty component", R"("a//b")", ""},
        {"backslash", R"("a\\b")", ""},
        {"control byte", R"("a\u0001b")", ""},
        {"query", R"("a?b")", ""},
    };
    for (const Case& c : cases) {
        // The key text brings its own leading comma because it is pasted straight after the
        // digest. An empty json adds nothing at all, which is how the absent case is built.
        const std::string key = c.json.empty() ? "" : R"(,"blocks":)" + c.json;
        const std::string entry = R"({"path":"big.pak","size":2097152,"sha256":")" + kDigest + "\"" + key + "}";
        // The second entry has no index, so the test also catches a value that leaks from one
        // entry into the next.
        const Check result = check(validBody("[" + entry + "," + file("next") + "]"));
        ASSERT_TRUE(result.accepted) << c.what << ": " << result.message;
        // Must hold before files[1] is read below.
        ASSERT_EQ(result.manifest.files.size(), 2u) << c.what;
        EXPECT_EQ(result.manifest.files[0].blocks, c.kept) << c.what;
        // Dropping the index name must not disturb the rest of the entry, since the digest and
        // size are still needed to fetch the file whole.
        EXPECT_EQ(result.manifest.files[0].sha256, kDigest) << c.what;
        EXPECT_EQ(result.manifest.files[0].size, 2097152u) << c.what;
        EXPECT_EQ(result.manifest.files[1].blocks, "") << c.what;
    }
    // As for every key, the first of two counts.
    const Check twice =
        check(validBody(R"([{"path":"a","sha256":")" + kDigest + R"(","blocks":"first","blocks":"second"}])"));
    ASSERT_TRUE(twice.accepted) << twice.message;
    EXPECT_EQ(twice.manifest.files[0].blocks, "first");
}

// The index's own digest goes with a kept index name only, and only in the
// protocol's spelling (64 lowercase hexadecimal digits): a signed release
// vouches for the index through it.
TEST(ManifestCheck, BlockIndexDigestIsKeptWithItsIndexOrDropped) {
    // Built from a different digit than kDigest, so copying the file's own digest into
    // blocksSha256 by mistake would fail.
    const std::string indexDigest(64, 'c');
    struct Case {
        const char* what;
        std::string keys;  // raw keys after the entry's digest
        std::string kept;
    };
    // Two conditions have to hold together: the index name was kept, and the digest has the exact
    // spelling. The third case has a "blocks" key, but its value is dropped, so the check must
    // look at the kept name and not at whether the key is present.
    const std::vector<Case> cases = {
        {"with its index", R"(,"blocks":"x","blocks_sha256":")" + indexDigest + "\"", indexDigest},
        {"without an index", R"(,"blocks_sha256":")" + indexDigest + "\"", ""},
        {"with a dropped index", R"(,"blocks":"../x","blocks_sha256":")" + indexDigest + "\"", ""},
        {"upper case", R"(,"blocks":"x","blocks_sha256":")" + std::string(64, 'C') + "\"", ""},
        {"63 digits", R"(,"blocks":"x","blocks_sha256":")" + std::string(63, 'c') + "\"", ""},
        {"a path", R"(,"blocks":"x","blocks_sha256":"../../api/download/x)" + std::string(46, 'c') + "\"", ""},
        {"a number", R"(,"blocks":"x","blocks_sha256":7)", ""},
    };
    for (const Case& c : cases) {
        const std::string entry = R"({"path":"big.pak","size":2097152,"sha256":")" + kDigest + "\"" + c.keys + "}";
        const Check result = check(validBody("[" + entry + "]"));
        // A bad index digest never refuses the manifest, unlike a bad "sha256", which makes the
        // entry invalid.
        ASSERT_TRUE(result.accepted) << c.what << ": " << result.message;
        EXPECT_EQ(result.manifest.files[0].blocksSha256, c.kept) << c.what;
    }
}

// An odd size is never a reason for refusal: fractions are cut off, negative values and other
// types become 0, and values too large stop at the maximum. 4294967296 is 2^32, which would turn
// into 0 if the size passed through 32 bits.
TEST(ManifestCheck, FileSizes) {
    struct Case {
        // Raw JSON, so "\"12\"" is a string value and not the number 12.
        const char* size;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"12.9", 12},
        {"\"12\"", 0},
        {"null", 0},
        {"-5", 0},
        {"0", 0},
        {"1e3", 1000},
        {"4294967296", 4294967296u},
        {"1e300", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        const Check result = check(body("true", R"({"slug":"g"})", "", "[" + file("a", c.size) + "]"));
        ASSERT_TRUE(result.accepted) << c.size << ": " << result.message;
        EXPECT_EQ(result.manifest.files[0].size, c.expected) << c.size;
        // With a single file the total must equal its size, including at the maximum.
        EXPECT_EQ(result.manifest.totalSize, c.expected) << c.size;
    }
    // A file without "size" counts as 0.
    const Check noSize = check(body("true", R"({"slug":"g"})", "", R"([{"path":"a","sha256":")" + kDigest + "\"}]"));
    ASSERT_TRUE(noSize.accepted) << noSize.message;
    EXPECT_EQ(noSize.manifest.files[0].size, 0u);
}

TEST(ManifestCheck, DuplicatesAndTotals) {
    const Check c = check(validBody("[" + file("same", "5") + "," + file("same", "6") + "]"));
    ASSERT_TRUE(c.accepted) << c.message;
    ASSERT_EQ(c.manifest.files.size(), 2u);
    EXPECT_EQ(c.manifest.files[0].size, 5u);
    EXPECT_EQ(c.manifest.files[1].size, 6u);
    EXPECT_EQ(c.manifest.totalSize, 11u);

    // Two sizes of 2^63 would wrap to 0 and pass any free-space check; the total stays at the maximum instead.
    const Check huge =
        check(validBody("[" + file("a", "9223372036854775808") + "," + file("b", "9223372036854775808") + "]"));
    // Each size alone fits in 64 bits and is exact as a double, so only the addition overflows.
    ASSERT_TRUE(huge.accepted) << huge.message;
    EXPECT_EQ(huge.manifest.totalSize, std::numeric_limits<uint64_t>::max());
}

// The largest list allowed; one more file is refused as NoFiles. The last path is checked as well,
// to show that the list is neither cut short nor reordered.
TEST(ManifestCheck, HundredThousandFilesAreAccepted) {
    const Check c = check(validBody(repeatedFiles(100000)));
    ASSERT_TRUE(c.accepted) << c.message;
    ASSERT_EQ(c.manifest.files.size(), 100000u);
    EXPECT_EQ(c.manifest.files[99999].path, "data/f99999.bin");
    EXPECT_EQ(c.manifest.totalSize, 100000u);
}

// In C++, converting a NaN or an out-of-range double to an unsigned integer is undefined
// behaviour, so sizeFromNumber has to sort those out before it casts.
TEST(SizeFromNumber, DefinedForEveryDouble) {
    struct Case {
        double value;
        uint64_t expected;
    };
    // This value, 2^64 - 1, has no exact double and rounds up to 2^64. A bound written as "greater
    // than max" would therefore let 2^64 itself through to the cast, which is why the cases sit on
    // both sides of that limit.
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The literal itself already rounds
    // to 2^53, so the expected value ends in 992 and the loss does not come from sizeFromNumber.
    const std::vector<Case> cases = {
        {0.0, 0},
        {-0.0, 0},
        {12.9, 12},
        {0.999, 0},
        {-0.5, 0},
        {-1.0, 0},
        {-HUGE_VAL, 0},
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {9007199254740993.0, 9007199254740992u},
        {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
        {18446744073709551616.0, max},                    // 2^64
        {1e300, max},
        {HUGE_VAL, max},
    };
    for (const auto& c : cases) EXPECT_EQ(sizeFromNumber(c.value), c.expected) << c.value;
}

// The name is for display only: a long one is cut after 80 characters (whole
// UTF-8 characters) with an ellipsis; the slug and the folder stay as they are.
TEST(ManifestCheck, LongGameNameIsCutForDisplay) {
    // Each of these letters takes two bytes in UTF-8, so the string is 80 characters but 160
    // bytes. A limit counted in bytes would wrongly cut it.
    const std::string cyrillic80 = [] {
        std::string text;
        for (int i = 0; i < 80; ++i) text += "Ж";
        return text;
    }();
    struct Case {
        std::string name;
        std::string shown;
    };
    // Exactly 80 characters stay without an ellipsis, and the 81st is replaced by one, so a cut
    // name shows 81 characters in all. The 14-million-byte name shows that even an extreme length
    // is shortened rather than refused.
    const Case cases[] = {
        {std::string(80, 'n'), std::string(80, 'n')},
        {std::string(81, 'n'), std::string(80, 'n') + "…"},
        {cyrillic80, cyrillic80},
        {cyrillic80 + "Ж", cyrillic80 + "…"},
        {std::string(14000000, 'x'), std::string(80, 'x') + "…"},
    };
    for (const Case& c : cases) {
        // Traces the length instead of the name, which would flood the output of a failure with
        // millions of characters.
        SCOPED_TRACE(c.name.size());
        GameManifest out;
        const ManifestCheck check = checkManifest(
            body("true", R"({"slug":"demo","name":")" + c.name + R"("})", "", "[" + file("a") + "]"), out);
        ASSERT_EQ(check.problem, ManifestProblem::None);
        EXPECT_EQ(out.name, c.shown);
        EXPECT_EQ(out.slug, "demo");
    }
}

}  // namespace

}  // namespace ondrel
