#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/main_loop.h"
#include "engine/core/scene.h"

int main(int argc, char** argv) {
    engine::App::Init(argc, argv);
    engine::Scene scene;
    int code = engine::MainLoop::Run(scene, [](engine::Scene& s) { s.CreateObject("Kagiro Game"); });
    engine::Log::Info("Exit code " + std::to_string(code));
    return code;
}
