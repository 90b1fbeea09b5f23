/*
 * Exercises a store of string keys and values that lives in one JSON file. Changes stay in memory
 * until Save, which merges them with what other stores have written to the file since. The tests
 * follow that path through reloading, corrupt files, failed saves and leftover temporaries, then
 * use forked processes to check locking and survival of a kill. The fixture gives each test its
 * own folder and gathers log lines above Info, so a test can demand either a warning or silence.
 */
#include "engine/store/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using engine::Files;
using engine::KeyValueStore;
using engine::Log;
using engine::LogLevel;

namespace {

class KeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = root / KeyValueStore::FileName;
        Log::SetQuiet(true);
        // Quiet doesn't stop listeners, so warnings are still gathered here. The lambda captures
        // this, which is why TearDown must remove it before the fixture is destroyed.
        listener = Log::AddListener([this](LogLevel level, std::string_view line) {
            if (level != LogLevel::Info) warnings.emplace_back(line);
        });
    }
    void TearDown() override {
        Log::RemoveListener(listener);
        Log::SetQuiet(false);
    }

    // The files in a folder but the store's lock file, which stays once made.
    std::vector<fs::path> FilesIn(const fs::path& folder) {
        std::vector<fs::path> files = Files::ListFiles(folder);
        // The lock file is named after the store file with ".lock" added. Leaving it out lets
        // tests compare the listing with the data files alone.
        std::erase(files, fs::path(file.string() + ".lock"));
        return files;
    }

    // Must be declared before root, because members are initialised in declaration order and root
    // asks temp for its path.
    engine::testing::TempDir temp{"store"};
    const fs::path root = temp.Path();
    fs::path file;
    int listener = 0;
    std::vector<std::string> warnings;
};

// The value the child writes for step n: long enough that a torn write would show.
std::string Payload(long n) {
    // The length changes from one step to the next: n = 10 gives 70 x's and then "10". The run of
    // x's starts over at n = 3000, so a value stays below about 21 KB.
    return std::string(static_cast<std::size_t>(n % 3000) * 7, 'x') + std::to_string(n);
}

}  // namespace

TEST_F(KeyValueStoreTest, GetSetHasDeleteAndSaveReload) {
    {
        KeyValueStore store(file);
        EXPECT_FALSE(store.Has("name"));
        EXPECT_EQ(store.Get("name"), "");
        EXPECT_EQ(store.Get("name", "guest"), "guest");
        store.Set("name", "赛车手");
        store.Set("empty", "");
        store.Set("quote", "a\"b\\c\n");
        store.Set("gone", "x");
        store.Delete("gone");
        EXPECT_TRUE(store.Has("empty"));
        // A key that is present returns its stored value. The fallback is for absent keys only.
        EXPECT_EQ(store.Get("empty", "fallback"), "");
        EXPECT_FALSE(Files::Exists(file));  // nothing written before Save
        EXPECT_TRUE(store.HasUnsavedChanges());
        ASSERT_TRUE(store.Save());
        EXPECT_FALSE(store.HasUnsavedChanges());
    }
    // The exact text is compared: keys sorted, no spaces, quotes, backslashes and newlines
    // escaped, other characters written as they are, and the deleted key absent.
    EXPECT_EQ(Files::ReadText(file), R"({"empty":"","name":"赛车手","quote":"a\"b\\c\n"})");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    KeyValueStore again(file);
    EXPECT_EQ(again.Get("name"), "赛车手");
    EXPECT_EQ(again.Get("quote"), "a\"b\\c\n");
    EXPECT_FALSE(again.Has("gone"));
    again.DeleteAll();
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(Files::ReadText(file), "{}");
    EXPECT_EQ(FilesIn(root), std::vector<fs::path>{file});  // no temporaries left
    EXPECT_TRUE(warnings.empty());
}

TEST_F(KeyValueStoreTest, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
    // Broken syntax isn't the only kind of corruption. An array at the top level and a number as a
    // value are valid JSON, but not an object of strings, so they count as corrupt too.
    const char* cases[] = {"{\"a\":\"1\",", "not json at all", "[\"a\"]", "{\"a\":1}", "", "\x1f\x8b binary"};
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        // Each case needs a clean folder and an empty warning list, or files and messages of the
        // previous case would spoil the counts below.
        fs::remove_all(root);
        fs::create_directories(root);
        warnings.clear();
        ASSERT_TRUE(Files::WriteText(file, content));

        KeyValueStore store(file);
        EXPECT_FALSE(store.Has("a"));
        // A single warning names both the store file and the place its content was moved to.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("settings.json"), std::string::npos);
        EXPECT_NE(warnings[0].find(".corrupt-"), std::string::npos);
        auto files = FilesIn(root);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename().string().rfind("settings.json.corrupt-", 0), 0u);
        EXPECT_EQ(Files::ReadText(files[0]), content);  // kept byte for byte

        // The store stays usable after the corruption, and saving must not touch the file set
        // aside.
        store.Set("b", "2");
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(FilesIn(root).size(), 2u);  // the saved store and the kept file
    }
}

TEST_F(KeyValueStoreTest, SecondCorruptFileDoesNotReplaceTheFirst) {
    ASSERT_TRUE(Files::WriteText(file, "bad one"));
    { KeyValueStore store(file); }
    // The first bad file has already been moved away, so this makes a new file at the same path
    // and forces a second move.
    ASSERT_TRUE(Files::WriteText(file, "bad two"));
    { KeyValueStore store(file); }
    auto files = FilesIn(root);
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> contents{*Files::ReadText(files[0]), *Files::ReadText(files[1])};
    // The names don't promise which file is listed first, so the contents are sorted before
    // comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"bad one", "bad two"}));
}

TEST_F(KeyValueStoreTest, FailedSaveIsReportedAndKeepsTheChanges) {
    fs::create_directories(file);  // a folder where the file should be
    KeyValueStore store(file);
    store.Set("k", "v");
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(store.HasUnsavedChanges());
    EXPECT_EQ(store.Get("k"), "v");
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().find("Could not save"), std::string::npos);
    // fs::remove only deletes a folder if it is empty, so this also relies on the failed save
    // having left nothing inside it.
    fs::remove(file);
    // No new Set is made: the change kept from the failed save is what gets written now.
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(KeyValueStore(file).Get("k"), "v");
}

TEST_F(KeyValueStoreTest, StaleTemporariesOfDeadWritersAreRemoved) {
    // A pid that cannot be running, and our own (running) pid.
    fs::path stale = root / "settings.json.tmp-2147483646-0";
    fs::path live = root / ("settings.json.tmp-" + std::to_string(::getpid()) + "-99");
    Files::WriteText(stale, "{\"half");
    Files::WriteText(live, "{\"busy");
    KeyValueStore store(file);
    EXPECT_FALSE(Files::Exists(stale));
    EXPECT_TRUE(Files::Exists(live));
}

TEST_F(KeyValueStoreTest, SharedStoreOpensInTheDataFolder) {
    // Any shared store that is already open would keep its old path, so it is closed before the
    // data folder is changed.
    KeyValueStore::CloseShared();
    engine::App::SetPersistentDataPath(root);
    KeyValueStore& shared = KeyValueStore::Shared();
    EXPECT_EQ(shared.FilePath(), root / "settings.json");
    EXPECT_EQ(&shared, &KeyValueStore::Shared());
    shared.Set("KagiroTest", "1");
    ASSERT_TRUE(shared.Save());
    // Closing makes the next Shared() open the store anew, so the value checked below has to come
    // from the file.
    KeyValueStore::CloseShared();
    EXPECT_EQ(KeyValueStore::Shared().Get("KagiroTest"), "1");
    KeyValueStore::CloseShared();
}

TEST_F(KeyValueStoreTest, SaveKeepsKeysAnotherStoreSavedMeanwhile) {
    {
        KeyValueStore seed(file);
        seed.Set("shared", "0");
        seed.Set("volume", "5");
        seed.Set("both", "seed");
        ASSERT_TRUE(seed.Save());
    }
    // Both stores load the same seeded state before either saves, so the copy held by second is
    // out of date by the time it saves.
    KeyValueStore first(file);
    KeyValueStore second(file);
    first.Set("first", "1");
    first.Set("both", "first");
    // A deletion is a change to merge like any other. The second store still holds "volume" from
    // loading, but since it never changed that key, its save must not bring it back.
    first.Delete("volume");
    second.Set("second", "2");
    second.Set("both", "second");
    ASSERT_TRUE(first.Save());
    ASSERT_TRUE(second.Save());  // last writer wins on a key both set

    KeyValueStore after(file);
    EXPECT_EQ(after.Get("first"), "1");
    EXPECT_EQ(after.Get("second"), "2");
    EXPECT_EQ(after.Get("shared"), "0");
    EXPECT_EQ(after.Get("both"), "second");
    EXPECT_FALSE(after.Has("volume"));  // deleted by one, untouched by the other
    // A save also brings in what others saved.
    EXPECT_EQ(second.Get("first"), "1");
    EXPECT_FALSE(second.Has("volume"));

    // Clearing removes the keys this store knew, not one saved after it loaded.
    KeyValueStore clearer(file);
    KeyValueStore other(file);
    other.Set("late", "x");
    ASSERT_TRUE(other.Save());
    // The clearer loaded first, second, shared and both, but not "late", so only those four go
    // from the file.
    clearer.DeleteAll();
    ASSERT_TRUE(clearer.Save());
    EXPECT_EQ(Files::ReadText(file), R"({"late":"x"})");
    EXPECT_EQ(FilesIn(root), std::vector<fs::path>{file});
    EXPECT_TRUE(warnings.empty());
}

TEST_F(KeyValueStoreTest, CorruptFileFoundAtSaveIsKeptAside) {
    // Opened while there is no file, so the corrupt content is first met inside Save, which has to
    // move it aside before writing.
    KeyValueStore store(file);
    ASSERT_TRUE(Files::WriteText(file, "{\"half"));  // written by someone after our load
    store.Set("k", "v");
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Files::ReadText(file), R"({"k":"v"})");
    auto files = FilesIn(root);
    ASSERT_EQ(files.size(), 2u);
    bool kept = false;
    for (const auto& f : files) kept |= f != file && Files::ReadText(f) == "{\"half";
    EXPECT_TRUE(kept);
}

// Processes saving at the same time, each its own key, many times over: without the lock one would
// write back what it read before another's save landed, and that key would go back or vanish.
TEST_F(KeyValueStoreTest, ConcurrentProcessesNeverLoseEachOthersKeys) {
    constexpr int Children = 4;
    constexpr int Saves = 60;
    std::vector<pid_t> children;
    for (int c = 0; c < Children; ++c) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Opened after the fork, so each child has a store of its own and shares only the
            // files with the others.
            KeyValueStore store(file);
            const std::string key = "child" + std::to_string(c);
            for (int n = 1; n <= Saves; ++n) {
                store.Set(key, std::to_string(n));
                // _exit skips the destructors and test teardown inherited from the parent, which
                // could otherwise remove the folder the others are still using. Codes 3 and 4 tell
                // a failed save from a lost value.
                if (!store.Save()) ::_exit(3);
                // Every key this child saw saved must still be there with at least that value.
                KeyValueStore check(file);
                // No other child writes this key, so a fresh load must show exactly n. An older
                // number means another process wrote back stale data.
                if (check.Get(key) != std::to_string(n)) ::_exit(4);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    KeyValueStore store(file);
    for (int c = 0; c < Children; ++c)
        EXPECT_EQ(store.Get("child" + std::to_string(c)), std::to_string(Saves));
    EXPECT_EQ(FilesIn(root), std::vector<fs::path>{file});
}

// A child saves growing values in a tight loop and is killed with SIGKILL at random moments. After
// every kill the file must load as one complete saved state, never corrupt, never empty.
TEST_F(KeyValueStoreTest, SurvivesKillNineAtAnyMoment) {
    // The fixed seed repeats the same delays on each run, though where a kill lands in a save
    // still depends on scheduling.
    std::mt19937 random(12345);
    long lastSeen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The pipe lets the child report its first completed save, so the kill can't come before
        // there is a state to check.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            KeyValueStore store(file);
            // Carries on from the counter the previous round left in the file, so the numbers grow
            // across rounds.
            long n = std::stol(store.Get("counter", "0"));
            bool told = false;
            for (;;) {
                ++n;
                // Three keys derived from the same n are saved together. For n = 5 they are 35 x's
                // and "5", then "5", then "35", so a mix of two saves would show as a mismatch.
                store.Set("payload", Payload(n));
                store.Set("counter", std::to_string(n));
                store.Set("check", std::to_string(n * 7));
                if (!store.Save()) ::_exit(3);
                if (!told) {
                    told = ::write(ready[1], "s", 1) == 1;
                }
            }
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and fails instead of blocking forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the child has saved at least once
        ::close(ready[0]);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The loop has no normal end, so any exit other than by signal means that a save failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own, status " << status;

        KeyValueStore store(file);
        ASSERT_TRUE(store.Has("counter"));
        long n = std::stol(store.Get("counter"));
        // Each child saves at least once past the counter it loaded, so falling below the last
        // round would mean that a finished save was lost.
        EXPECT_GE(n, lastSeen);
        EXPECT_EQ(store.Get("payload"), Payload(n));
        EXPECT_EQ(store.Get("check"), std::to_string(n * 7));
        lastSeen = n;
        // The streamed message is only evaluated when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        for (const auto& f : FilesIn(root))
            EXPECT_EQ(f.filename().string().find("corrupt"), std::string::npos) << f;
    }
    // One save in each of the 8 rounds would give exactly 8, so a larger number shows that some
    // child went on saving after its first report.
    EXPECT_GT(lastSeen, 8);
}
