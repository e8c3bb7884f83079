// Numbers are read the same whatever the process locale: a desktop whose
// decimal separator is a comma must still read 12.9 as 12.9.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "net/json.h"
#include "net/manifest.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

// Builds a locale whose only category, LC_NUMERIC, uses a comma as decimal
// separator (as German does) into a temporary folder, and switches LC_NUMERIC
// to it for the test's lifetime.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir_ / "comma.src",
                  "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        // -c: the other categories are missing on purpose; localedef warns and still writes.
        const std::string command = "localedef -c -i '" + (dir_ / "comma.src").string() + "' -f UTF-8 '" +
                                    (dir_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) GTEST_SKIP() << "cannot run localedef";
        locPath_.emplace("LOCPATH", dir_.path().c_str());
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = previous ? previous : "C";
        if (!std::setlocale(LC_NUMERIC, "comma.UTF-8")) {
            GTEST_SKIP() << "localedef could not build a comma locale (package locales missing?)";
        }
        switched_ = true;
    }
    void TearDown() override {
        if (switched_) std::setlocale(LC_NUMERIC, previous_.c_str());
    }

private:
    TempDir dir_;
    std::optional<ScopedEnv> locPath_;
    std::string previous_;
    bool switched_ = false;
};

TEST_F(CommaLocale, NumbersUseThePeriod) {
    // The process locale really is a comma locale now.
    ASSERT_EQ(std::strtod("12,9", nullptr), 12.9);

    JsonValue value;
    ASSERT_TRUE(parseDocument("[12.9, 0.5e1]", value));
    ASSERT_EQ(value.items.size(), 2u);
    EXPECT_EQ(value.items[0].numberValue, 12.9);
    EXPECT_EQ(value.items[1].numberValue, 5.0);
    // A comma still separates elements; it is no decimal separator here.
    ASSERT_TRUE(parseDocument("[12,9]", value));
    EXPECT_EQ(value.items.size(), 2u);

    GameManifest manifest;
    const std::string body = R"({"ok":true,"game":{"slug":"g"},"files":[{"path":"a","size":12.9,"sha256":")" +
                             std::string(64, 'a') + R"("}]})";
    ASSERT_EQ(checkManifest(body, manifest).problem, ManifestProblem::None);
    EXPECT_EQ(manifest.files[0].size, 12u);
}

}  // namespace

}  // namespace ondrel
