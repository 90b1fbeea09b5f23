#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai_field.h"
#include "app/racing_game.h"
#include "engine/assets/assets.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "services/account_client.h"
#include "tests/common/offline_web.h"
#include "tests/common/temp_dir.h"

namespace KagiroRacing::Testing {

// Records the log lines written while it lives.
class LogRecorder {
public:
    LogRecorder() {
        id = engine::Log::AddListener(
            [this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    ~LogRecorder() { engine::Log::RemoveListener(id); }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    int CountStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> lines;

private:
    int id = 0;
};

// A session started in a headless scene with the given extra arguments, on the generated centre lines.
class SessionTest : public ::testing::Test {
protected:
    void StartSession(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"kagiro", "-headless", "-data-dir", dataDir.Path().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        engine::App::Init(arguments);
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        scene = std::make_unique<engine::Scene>();
        engine::SceneObject* object = scene->CreateObject("Session");
        game = object->AddComponent<RacingGame>();
        scene->Step(1.0f / 60.0f);  // runs the session's Start
        scene->Step(1.0f / 60.0f);  // and the Start of the components it added
        // The session check fails offline; the player goes on as a guest.
        if (game->accounts != nullptr) {
            for (int i = 0; i < 10 && !game->accounts->Ready; ++i) scene->Step(1.0f / 60.0f);
            game->accounts->Guest();
        }
    }
    void TearDown() override {
        scene.reset();
        engine::App::CancelQuit();
        engine::Log::SetQuiet(false);
    }
public:
    // Marks a car finished at a race time.
    static void Finish(RaceCar& car, double seconds) {
        car.progress.finished = true;
        car.finishTime = static_cast<float>(seconds);
        car.finishSeconds = seconds;
    }

protected:
    // Each test's stored settings start empty and go with it.
    engine::testing::TempDir dataDir{"session"};
    OfflineWeb web;
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = nullptr;
};

// A plain race session with the AI field and no scene at all, its grid on the set-up's circuit.
class PlainSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", dataDir.Path().string()});
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        session = std::make_unique<RaceSession>(drivers);
        ASSERT_TRUE(session->LoadTrack(session->setup.trackId));
        session->BuildGrid();
    }
    void TearDown() override {
        session.reset();
        engine::Log::SetQuiet(false);
    }
    static void Finish(RaceCar& car, double seconds) { SessionTest::Finish(car, seconds); }
    engine::testing::TempDir dataDir{"session"};
    AIField drivers;
    std::unique_ptr<RaceSession> session;
};

}  // namespace KagiroRacing::Testing
