// Seeded mutation of the corpus in tests/services/corpus through every reader of service data: the
// tuning document, the stored ghost record and the replies. Each mutant is either refused with
// nothing changed, or taken and consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/base64.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "services/personal_ghost.h"
#include "services/release_version_client.h"
#include "services/single_race_scores.h"
#include "services/track_records_client.h"
#include "services/tyre_tuning.h"
#include "tests/services/records_test_support.h"
#include "tests/services/rules_snapshot.h"

namespace KagiroRacing {
namespace {

// Reads a corpus file as raw bytes and drops line ends at its tail, which are not part of the
// data. A missing file yields an empty text and fails the test with the file's name, but the
// caller still goes on.
std::string Corpus(const std::string& name) {
    std::ifstream in(std::string(KAGIRO_SERVICES_CORPUS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    EXPECT_FALSE(s.empty()) << name;
    return s;
}

// Byte-level and token-level mutations, repeatable from the seed.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    // Applies one to four random edits to its own copy of the text. The generator runs on from
    // call to call, so a mutant depends on all draws before it, and one draw more or less changes
    // every later mutant.
    std::string Mutate(std::string s) {
        const int rounds = 1 + static_cast<int>(random() % 4);
        for (int r = 0; r < rounds; ++r) {
            // Position 0 stands in for an empty text, since a remainder by zero is undefined.
            // Erasing, inserting, taking a piece and resizing are valid there; the cases that read
            // or write s[at] test for empty first.
            const size_t at = s.empty() ? 0 : random() % s.size();
            switch (random() % 8) {
                case 0:
                    // Flips a single bit, which can also turn ASCII into a byte that is not valid
                    // UTF-8.
                    if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << (random() % 8)));
                    break;
                case 1: {
                    static const char tokens[] = "\"{}[],:-.0123456789eE \\\0\xff";
                    // The size of the array counts the embedded zero byte, where strlen would
                    // stop. The 1 taken off leaves out only the closing terminator.
                    if (!s.empty()) s[at] = tokens[random() % (sizeof tokens - 1)];
                    break;
                }
                case 2:
                    s.erase(at, random() % 16);
                    break;
                case 3: {
                    // Copies up to 63 bytes and puts them in at a second random place, which can
                    // double keys, rows or brackets.
                    const std::string piece = s.substr(at, random() % 64);
                    s.insert(random() % (s.size() + 1), piece);
                    break;
                }
                case 4: {
                    // Numbers too large for a double or a 32-bit int, a negative zero, a very
                    // small value, and JSON of another kind than the field expects.
                    static const char* numbers[] = {"1e999", "-1e999", "NaN", "-0", "99999999999999999999",
                                                    "0.0000001", "2147483648", "null", "true", "\"x\"", "[]", "{}"};
                    s.insert(at, numbers[random() % (sizeof numbers / sizeof *numbers)]);
                    break;
                }
                case 5:
                    s.resize(at);
                    break;
                case 6:
                    // A digit changed, so numbers drift in and out of their ranges.
                    for (size_t i = at; i < s.size(); ++i)
                        if (s[i] >= '0' && s[i] <= '9') {
                            // Searches onward from the chosen place, and without a digit there the
                            // text stays as it is. The new digit can equal the old one.
                            s[i] = static_cast<char>('0' + random() % 10);
                            break;
                        }
                    break;
                default:
                    // Repeats the character one to four times, so a bracket, quote or digit can
                    // appear twice or more in a row.
                    if (!s.empty()) s.insert(at, std::string(1 + random() % 4, s[at]));
                    break;
            }
        }
        return s;
    }

private:
    std::mt19937 random;
};

// Mutants for each loop. The tuning test runs it once per file, so it makes 5000 mutants and tries
// each readable one on three circuits.
constexpr int Rounds = 2500;

class RecordsFuzz : public ::testing::Test {
protected:
    void TearDown() override {
        // These rules are local and dropped at once. What outlasts the call is shared state such
        // as the game's name, which the tuning test may have changed.
        RaceRules rules;
        TyreTuning{}.Apply(rules);
    }
};

TEST_F(RecordsFuzz, TuningDocuments) {
    int applied = 0;
    for (const char* file : {"tuning-override.json", "tuning-small.json"}) {
        const std::string seed = Corpus(file);
        // Each file gets a new generator with the same seed, so the mutants of the second do not
        // depend on the first.
        Mutator mutator(17);
        for (int i = 0; i < Rounds; ++i) {
            const std::string text = mutator.Mutate(seed);
            TyreTuning doc;
            if (!engine::Json::TryFromJson(text, doc)) continue;
            // What reads writes back and reads again to the same record.
            const std::string written = engine::Json::ToJson(doc);
            TyreTuning again;
            ASSERT_TRUE(engine::Json::TryFromJson(written, again)) << text;
            // Comparing the written texts covers each field that ToJson writes, without a list of
            // fields to keep up here.
            ASSERT_EQ(engine::Json::ToJson(again), written);
            for (const char* circuit : {"monaco", "spa", "kagiro"}) {
                RaceRules rules;
                rules.tyres.WetGrip = 0.5f;  // off the defaults, so a write shows
                // Taken anew for each circuit, because the snapshot also holds shared names and an
                // earlier circuit in this loop may have changed them.
                const Testing::Snapshot before = Testing::Take(rules);
                // A copy, so that each circuit starts from the document as it was read.
                TyreTuning copy = doc;
                if (!copy.ApplyFor(circuit, rules)) {
                    ASSERT_EQ(Testing::Take(rules), before) << circuit << " " << text;
                    continue;
                }
                ++applied;
                ASSERT_TRUE(RaceParameters::InRange(rules.tyres.WetGrip, 0.1f, 2.0f)) << text;
                // Whatever a mutant sets, the crash limits must rise strictly: first threshold,
                // second threshold, then severe.
                ASSERT_LT(rules.crash.ThresholdKph[0], rules.crash.ThresholdKph[1]);
                ASSERT_LT(rules.crash.ThresholdKph[1], rules.crash.SevereKph);
                ASSERT_LE(rules.aiPit.MinLapInterval, rules.aiPit.MaxLapInterval);
                ASSERT_TRUE(GameIdentity::Valid(GameIdentity::Name, 64));
            }
        }
    }
    // Without this the test would also pass if every mutant were refused and the checks above
    // never ran.
    EXPECT_GT(applied, 0);
}

TEST_F(RecordsFuzz, StoredGhostRecords) {
    Testing::StoreFolder folder;
    const std::string seed = Corpus("ghost-guest-monza.b64");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(engine::Base64::Decode(seed, bytes));
    // The unchanged record has to be readable, or the refusals below would prove nothing.
    ASSERT_TRUE(GhostRecord::Read(bytes));
    const std::string key = PersonalGhost::Key("guest", "monza");
    Mutator mutator(25);
    int loaded = 0;
    for (int i = 0; i < Rounds; ++i) {
        // Half the mutants damage the bytes, half the Base64 text.
        std::string stored;
        // Damaged bytes are encoded again, so their Base64 is well formed and the damage reaches
        // the record reader. Damaged text tests the decoding step before it.
        if (i % 2 == 0) {
            const std::string raw = mutator.Mutate(std::string(bytes.begin(), bytes.end()));
            stored = engine::Base64::Encode(std::string_view(raw));
        } else {
            stored = mutator.Mutate(seed);
        }
        // The same key is overwritten each round, so Load sees this mutant and not an earlier one.
        folder.Store().Set(key, stored);
        const auto lap = PersonalGhost::Load(key, "guest", "monza");
        if (!lap) continue;
        ++loaded;
        ASSERT_TRUE(GhostRecord::Valid(&*lap, "guest", "monza"));
        // A record that loads must survive being written and read again. The two are compared as
        // JSON, which spares a field by field check.
        const auto back = GhostRecord::Read(GhostRecord::Write(*lap));
        ASSERT_TRUE(back);
        ASSERT_EQ(engine::Json::ToJson(*back), engine::Json::ToJson(*lap));
        // The same ghost as JSON reads back too.
        GhostLap fromJson;
        ASSERT_TRUE(engine::Json::TryFromJson(engine::Json::ToJson(*lap), fromJson));
        ASSERT_TRUE(GhostRecord::Valid(&fromJson, "guest", "monza"));
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(RecordsFuzz, BestTimeAndVersionReplies) {
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("game");
    auto* records = object->AddComponent<TrackRecordsClient>();
    auto* version = object->AddComponent<ReleaseVersionClient>();
    version->installed = "1.2";
    const std::string bests = Corpus("track-bests.json");
    const std::string release = Corpus("version.json");
    Mutator mutator(33);
    int taken = 0;
    for (int i = 0; i < Rounds; ++i) {
        // Labels, version and notice carry over from earlier mutants, so the state is noted each
        // round and a refusal is measured against that, not against a fresh client.
        const std::vector<std::string> before = records->labels;
        if (records->Apply(mutator.Mutate(bests))) {
            ++taken;
            // rfind with position 0 matches only at the start. Labels with a time and labels
            // without a record share this beginning.
            for (const std::string& label : records->labels) ASSERT_EQ(label.rfind("赛道纪录  ", 0), 0u);
        } else {
            ASSERT_EQ(records->labels, before);
        }
        const std::string latest = version->LatestVersion;
        const bool update = version->HasUpdate;
        if (version->ApplyResponse(mutator.Mutate(release))) {
            ASSERT_TRUE(ReleaseVersionClient::Parse(version->LatestVersion));
        } else {
            ASSERT_EQ(version->LatestVersion, latest);
            ASSERT_EQ(version->HasUpdate, update);
        }
    }
    EXPECT_GT(taken, 0);
}

TEST_F(RecordsFuzz, GhostAndTotalsReplies) {
    Testing::StoreFolder folder;
    const std::string ghostReply = Corpus("ghost-reply.json");
    const std::string singlesReply = Corpus("single-races.json");
    const std::string key = PersonalGhost::Key("pumo", "monza");
    const GhostLap slower = Testing::MakeGhost("pumo", "monza", 415.0f);
    Mutator mutator(41);
    int offered = 0;
    int merged = 0;
    for (int i = 0; i < Rounds; ++i) {
        // A ghost reply: stored only when valid and faster than the local one.
        ApiReply reply;
        if (engine::Json::TryFromJson(mutator.Mutate(ghostReply), reply)) {
            PersonalGhost::Save(key, slower);
            if (PersonalGhost::Offer("pumo", "monza", reply.ghost)) ++offered;
            const auto local = PersonalGhost::Load(key, "pumo", "monza");
            ASSERT_TRUE(local);
            // Holds whether the offer was taken or not: what is stored may be faster than the 415
            // s lap but never slower.
            ASSERT_LE(local->duration, 415.0f);
        }
        // A totals reply: only valid five-lap rows of the circuit, at most ten, fastest first.
        ApiReply totals;
        if (engine::Json::TryFromJson(mutator.Mutate(singlesReply), totals)) {
            // Clears the rows of earlier mutants, so what Load returns below comes from this reply
            // alone.
            folder.Store().Delete(SingleRaceScores::Key("pumo", "monza", 5));
            SingleRaceScores::Merge("pumo", "monza", totals.singles);
            const auto rows = SingleRaceScores::Load("pumo", "monza", 5);
            if (!rows.empty()) ++merged;
            ASSERT_LE(rows.size(), SingleRaceScores::MaxRows);
            for (size_t r = 0; r < rows.size(); ++r) {
                // Finite is checked apart from positive, because infinity would pass the second
                // test.
                ASSERT_TRUE(std::isfinite(rows[r].seconds) && rows[r].seconds > 0.0);
                ASSERT_EQ(rows[r].laps, 5);
                ASSERT_EQ(rows[r].track, "monza");
                // Equal times may stand next to each other, so the order is "not slower", not
                // strictly faster.
                if (r > 0) ASSERT_LE(rows[r - 1].seconds, rows[r].seconds);
            }
        }
    }
    EXPECT_GT(offered, 0);
    EXPECT_GT(merged, 0);
}

}  // namespace
}  // namespace KagiroRacing
