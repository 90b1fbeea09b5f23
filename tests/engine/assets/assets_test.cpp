/*
 * Checks how assets are found by name, loaded, cached and reported when they cannot be had. Each
 * fixture test gets two temporary root folders, writes small files into them and reads them back
 * through Assets while a listener collects the log lines. Roots and caches are shared by the whole
 * process, so SetUp replaces them and TearDown clears them again. Results stay cached, failures
 * included, so a test that changes a file has to call ClearCache before the change shows.
 */
#include "engine/assets/assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/asset_cache.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using engine::Assets;
using engine::Files;

namespace {

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = base / "generated";
        second = base / "source";
        fs::create_directories(first);
        fs::create_directories(second);
        // The order matters: the first folder is searched before the second.
        Assets::SetRoots({first, second});
        // A name that an earlier test failed to find would otherwise still be remembered as
        // absent.
        Assets::ClearCache();
        // Quiet mode does not stop the listener below, which still receives the lines that the
        // tests count.
        engine::Log::SetQuiet(true);
        listener = engine::Log::AddListener(
            [this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override {
        // The listener holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        engine::Log::RemoveListener(listener);
        engine::Log::SetQuiet(false);
        Assets::SetRoots({});
        Assets::ClearCache();
    }
    void Put(const fs::path& root, const std::string& name, const std::string& content) {
        // A failed assertion in a helper leaves only the helper; the calling test goes on and
        // fails later at its own checks.
        ASSERT_TRUE(Files::WriteText(root / name, content));
    }
    int Count(const std::string& line) const {
        // Compares whole lines, so a test has to give the complete message.
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    engine::testing::TempDir temp{"assets"};
    // Initialised from temp, which therefore has to be declared first.
    const fs::path base = temp.Path();
    fs::path first, second;
    int listener = 0;
    std::vector<std::string> lines;
};

std::string TextOf(std::string_view name) {
    // Turns an absent asset into a visible text, so a comparison fails with a readable message
    // instead of reading through a null pointer.
    auto text = Assets::Text(name);
    return text ? *text : "<null>";
}

}  // namespace

TEST_F(AssetsTest, TextResolvesByNameFolderAndExtensionInOrder) {
    Put(first, "MobileControls/layout.csv", "a,b");
    Put(second, "greeting.txt", "from source");
    Put(first, "greeting.txt", "from generated");
    Put(first, "both.txt", "txt");
    Put(first, "both.json", "json");
    Put(first, "plain", "no extension");
    Put(first, "plain.txt", "txt");
    Put(first, "mixed.json", "first root json");
    Put(second, "mixed.txt", "second root txt");
    Put(second, "data.json", "{}");
    // The three leading bytes are the UTF-8 byte order mark, which must not reach the reader of
    // the text. The escape ends at the h because that is not a hex digit; a word starting with a
    // to f would be drawn into it.
    Put(first, "bom.txt", "\xEF\xBB\xBFhello");
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"MobileControls/layout", "a,b"},
        {"greeting", "from generated"},  // the first root wins
        {"both", "txt"},                 // .txt before .json
        {"plain", "no extension"},       // the name as given comes first
        {"mixed", "first root json"},    // roots before extensions
        {"data.json", "{}"},
        {"data", "{}"},
        {"bom", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextOf(c.name), c.text);
    }
    // Trying several folders and extensions is normal, so the candidates that did not exist must
    // leave no trace in the log.
    EXPECT_TRUE(lines.empty());
}

TEST_F(AssetsTest, BytesUseTheirOwnExtensions) {
    // Holds zero bytes and a 255, which would be lost or altered if the content were treated as a
    // C string or as text.
    std::vector<std::uint8_t> raw{0, 1, 0, 255};
    ASSERT_TRUE(Files::WriteBytes(second / "Cars" / "body.bytes", raw));
    ASSERT_TRUE(Files::WriteBytes(first / "table.bin", raw));
    auto body = Assets::Bytes("Cars/body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(*body, raw);
    ASSERT_NE(Assets::Bytes("table"), nullptr);
    EXPECT_EQ(Assets::Text("Cars/body"), nullptr);  // .bytes is not a text extension
}

TEST_F(AssetsTest, LoadedAssetsAreCachedUntilCleared) {
    Put(first, "note.txt", "one");
    // Keeps a share of the cached object, so comparing pointers below shows that the file was not
    // read again.
    auto a = Assets::Text("note");
    Put(first, "note.txt", "two");
    EXPECT_EQ(Assets::Text("note"), a);  // same object, old content
    EXPECT_EQ(*a, "one");
    Assets::ClearCache();
    EXPECT_EQ(TextOf("note"), "two");
    EXPECT_EQ(*a, "one");  // holders keep what they had
}

TEST_F(AssetsTest, MissingNameReturnsNullAndLogsOnce) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Assets::Text("Sounds/none"), nullptr);
    EXPECT_EQ(Assets::Bytes("Sounds/none"), nullptr);
    // Three text lookups and one for bytes give a single line, so the report is made once per name
    // and not once per kind of asset.
    EXPECT_EQ(Count("Missing asset: Sounds/none"), 1);
    // Stays missing even once the file appears, until the cache is cleared.
    Put(second, "Sounds/none.txt", "here");
    EXPECT_EQ(Assets::Text("Sounds/none"), nullptr);
    Assets::ClearCache();
    EXPECT_EQ(TextOf("Sounds/none"), "here");
    // Still one, because the lookup after clearing found the file.
    EXPECT_EQ(Count("Missing asset: Sounds/none"), 1);
}

TEST_F(AssetsTest, NamesCannotLeaveTheRoots) {
    // This file really exists one level above the first root, so a null for ../secret comes from
    // refusing the name and not from a file that is absent.
    Put(base, "secret.txt", "outside");
    Put(first, "inside.txt", "inside");
    // An absolute name matters because joining it to a root with fs::path would drop the root.
    // Several of the others would lead to inside.txt, but one asset should not be reachable under
    // several spellings, each with its own cache entry.
    const char* bad[] = {"../secret", "sub/../../secret", "..",      "/etc/hostname", "",
                         "a//inside", "./inside",         "inside/", "..\\secret"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Assets::IsValidName(name));
        EXPECT_FALSE(Assets::Resolve(name, {"", ".txt"}).has_value());
        EXPECT_EQ(Assets::Text(name), nullptr);
    }
    // The length is given because a plain literal would end at the zero byte and pass as the valid
    // name "in".
    EXPECT_FALSE(Assets::IsValidName(std::string_view("in\0side", 7)));
    // The name went through three calls above and was reported once.
    EXPECT_EQ(Count("Invalid asset name: ../secret"), 1);
    EXPECT_TRUE(Assets::IsValidName("MobileControls/joystick-base"));
    // Dots inside a segment are fine; it is a segment made up of dots alone that is refused.
    EXPECT_TRUE(Assets::IsValidName("a..b/c.d"));
}

TEST_F(AssetsTest, ResolveServesTypedLoaders) {
    Put(second, "Textures/grass.jpg", "jpg");
    Put(second, "Textures/grass.png", "png");
    auto path = Assets::Resolve("Textures/grass", {".png", ".jpg"});
    ASSERT_TRUE(path.has_value());
    // Both files lie in the same folder, so the caller's order of extensions decides.
    EXPECT_EQ(*path, second / "Textures/grass.png");
    EXPECT_FALSE(Assets::Resolve("Textures/grass", {".wav"}).has_value());
    EXPECT_FALSE(Assets::Resolve("Textures", {""}).has_value());  // a folder is not an asset
    EXPECT_TRUE(lines.empty());                                   // Resolve itself logs nothing
}

TEST_F(AssetsTest, TypedCacheLoadsOnceAndReportsUnreadableFilesOnce) {
    int loads = 0;
    // Null tells the cache that the file was found but could not be used, which is reported
    // differently from a name that was not found.
    engine::AssetCache<int> numbers({".num"}, [&](const fs::path& p) -> std::shared_ptr<const int> {
        ++loads;
        auto text = Files::ReadText(p);
        if (!text || text->empty()) return nullptr;
        return std::make_shared<const int>(std::stoi(*text));
    });
    Put(first, "seven.num", "7");
    Put(first, "empty.num", "");
    EXPECT_EQ(*numbers.Get("seven"), 7);
    EXPECT_EQ(*numbers.Get("seven"), 7);
    EXPECT_EQ(numbers.Get("empty"), nullptr);
    EXPECT_EQ(numbers.Get("empty"), nullptr);
    // One load for each name: the failed load of the empty file is remembered just like the good
    // one.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(Count("Unreadable asset: empty (" + (first / "empty.num").string() + ")"), 1);
    Assets::ClearCache();  // reaches this cache too
    EXPECT_EQ(*numbers.Get("seven"), 7);
    EXPECT_EQ(loads, 3);
}

TEST(AssetRoots, DefaultsPutTheGeneratedAssetsFirst) {
    auto roots = Assets::DefaultRoots();
    ASSERT_GE(roots.size(), 2u);
    // Normalised on both sides, since paths compare by their text and a leftover dot segment would
    // make equal folders differ.
    EXPECT_EQ(roots[0], fs::path(KAGIRO_GENERATED_ASSETS).lexically_normal());
    EXPECT_EQ(roots[1], fs::path(KAGIRO_SOURCE_ASSETS).lexically_normal());
}
