#include "tests/common/local_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

// The helper other tests rely on: a free port, its certificate, and restarts after a stop or a
// kill -9 on the same port, certificate and state.
TEST(LocalServiceTest, RestartsAfterStopAndKillWithTheSameState) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    const int port = service.Port();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(std::filesystem::exists(service.CertFile()));
    EXPECT_EQ(service.Url(), "https://127.0.0.1:" + std::to_string(port));

    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("restart_me", "重启车队", 3);
    ASSERT_FALSE(token.empty());

    service.Stop();
    EXPECT_FALSE(service.Running());
    EXPECT_FALSE(client.Get("/session", token).Ok());
    ASSERT_TRUE(service.Start()) << service.Output();
    EXPECT_EQ(service.Port(), port);
    ServiceReply afterStop = client.Get("/session", token);
    ASSERT_TRUE(afterStop.Ok()) << afterStop.text << afterStop.error;
    EXPECT_EQ(afterStop.json["user"].value("team", ""), "重启车队");

    service.Kill();
    EXPECT_FALSE(service.Running());
    ASSERT_TRUE(service.Start()) << service.Output();
    EXPECT_EQ(service.Port(), port);
    ServiceReply afterKill = client.Get("/session", token);
    ASSERT_TRUE(afterKill.Ok()) << afterKill.text << afterKill.error;
    EXPECT_EQ(afterKill.json["user"].value("skin", -1), 3);
}

TEST(LocalServiceTest, AStateFileItCannotReadStopsTheStart) {
    LocalService service;
    std::ofstream(service.StateFile()) << "{not a state";
    EXPECT_FALSE(service.Start());
    EXPECT_NE(service.Output().find("state file"), std::string::npos) << service.Output();
    // The unreadable file is left as it was.
    std::ifstream in(service.StateFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{not a state");
}

}  // namespace
}  // namespace KagiroRacing::Testing
