// Every case of the shared TOML compliance sample: valid texts parse to the expected values and
// write back as read; invalid texts are rejected with a parse error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dravine/document.hpp"
#include "plain_tree.hpp"

namespace {

// $QUORVEL_SHARED_DIR/toml-test when the variable is set, as for the Python tests.
std::string suite_folder() {
    const char* shared = std::getenv("QUORVEL_SHARED_DIR");
    return std::string(shared != nullptr && *shared != '\0' ? shared : QUORVEL_SHARED_DIR) +
           "/toml-test";
}

const std::string kSuite = suite_folder();

std::vector<std::string> listed(std::string_view prefix, std::string_view suffix) {
    std::vector<std::string> out;
    std::ifstream in(kSuite + "/files");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix) && line.ends_with(suffix)) out.push_back(line);
    return out;
}

// Cases whose written text legitimately differs from the input: a table made by a dotted key or
// a header keeps the spelling of the segment that first named it, so later lines naming it
// differently are written with that first spelling.
constexpr std::string_view kFirstSpellingKept[] = {
    "valid/key/dotted-01.toml",
    "valid/key/dotted-02.toml",
    "valid/spec-1.1.0/common-7.toml",
    "valid/table/with-single-quotes.toml",
};

std::string without_bom(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

std::string without_crlf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

class Compliance : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kSuite + "/files"))
            GTEST_SKIP() << "no compliance suite at " << kSuite;
    }
};

TEST_F(Compliance, ValidCasesParseToTheirValuesAndWriteBack) {
    const auto cases = listed("valid/", ".toml");
    ASSERT_FALSE(cases.empty());
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string text = plain_tree::read_file(kSuite + "/" + name);
        auto parsed = dravine::DocumentMut::from_str(text);
        if (!parsed) {
            ADD_FAILURE() << parsed.error().display();
            continue;
        }
        const dravine::DocumentMut& doc = parsed.value();
        const std::string json_name = name.substr(0, name.size() - 5) + ".json";
        auto expected =
            plain_tree::Json(plain_tree::read_file(kSuite + "/" + json_name)).document();
        ASSERT_TRUE(expected) << json_name;
        EXPECT_EQ(plain_tree::plain(doc.as_item()), *expected);

        // Written back as read, except that line ends of decor lose their carriage return
        // (those inside a written form keep it). The byte-order mark belongs to no node.
        const std::string out = doc.to_string();
        const std::string in = without_bom(text);
        const bool same = out == in || out == without_crlf(in);
        const bool exempt =
            std::ranges::find(kFirstSpellingKept, name) != std::end(kFirstSpellingKept);
        EXPECT_TRUE(same || exempt || in.find('\r') != std::string::npos) << out;
        auto again = dravine::DocumentMut::from_str(out);
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_EQ(plain_tree::plain(again.value().as_item()), *expected);
        EXPECT_EQ(again.value().to_string(), out);
    }
}

TEST_F(Compliance, InvalidCasesAreRejected) {
    const auto cases = listed("invalid/", ".toml");
    ASSERT_FALSE(cases.empty());
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string text = plain_tree::read_file(kSuite + "/" + name);
        auto parsed = dravine::DocumentMut::from_str(text);
        if (parsed) {
            ADD_FAILURE() << "accepted:\n" << text;
            continue;
        }
        const std::string shown = parsed.error().display();
        EXPECT_TRUE(shown.ends_with("\n"));
        EXPECT_FALSE(parsed.error().message().empty());
    }
}

}  // namespace
