/*
 * Checks where the service address and the CA file path come from: the command line first, then
 * the stored setting, then a default. Each scenario calls the fixture's Start, which begins again
 * with new arguments and an empty store; settings are written after that call, because it deletes
 * the store. The URL helpers are plain string functions and are tested without the fixture.
 */
#include "engine/net/service_endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/net/tls_trust.h"
#include "engine/store/key_value_store.h"
#include "tests/engine/net/test_data_dir.h"

namespace engine {
namespace {

class ServiceEndpointTest : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }
    // Starts once more without options, so that no service option stays in force for later tests
    // in the same process.
    void TearDown() override { Start({}); }
    // A fresh command line and an empty store in the test data folder.
    void Start(std::vector<std::string> extra) {
        // The first entry stands for the program name, as in argv; the options follow it.
        std::vector<std::string> args{"kagiro", "-data-dir", test::UseTestDataDir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The shared store is closed before its file is removed, so that no open store keeps old
        // settings or writes them back. The next call to Shared then begins empty.
        KeyValueStore::CloseShared();
        std::filesystem::remove(test::UseTestDataDir() / KeyValueStore::FileName);
        App::Init(args);
    }
};

TEST_F(ServiceEndpointTest, CommandLineThenStoredSettingThenDefault) {
    EXPECT_EQ(ServiceEndpoint::Url(), ServiceEndpoint::DefaultUrl());
    EXPECT_FALSE(ServiceEndpoint::DefaultUrl().empty());

    KeyValueStore::Shared().Set(ServiceEndpoint::UrlSetting, "https://stored.example/");
    // The trailing slash is gone, so a path that starts with a slash can be appended.
    EXPECT_EQ(ServiceEndpoint::Url(), "https://stored.example");

    Start({"-service-url", "https://127.0.0.1:8443"});
    KeyValueStore::Shared().Set(ServiceEndpoint::UrlSetting, "https://stored.example");
    EXPECT_EQ(ServiceEndpoint::Url(), "https://127.0.0.1:8443");

    // An unusable value falls through to the next source; plain http is refused with its reason.
    Start({"-service-url", "ftp://127.0.0.1"});
    KeyValueStore::Shared().Set(ServiceEndpoint::UrlSetting, "https://stored.example");
    EXPECT_EQ(ServiceEndpoint::Url(), "https://stored.example");
    Start({"-service-url", "http://127.0.0.1:8080"});
    KeyValueStore::Shared().Set(ServiceEndpoint::UrlSetting, "http://stored.example");
    std::vector<std::string> warnings;
    // The lambda holds a reference to the local list, so the listener has to be removed before the
    // list goes out of scope.
    const int listener = Log::AddListener([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning) warnings.emplace_back(line);
    });
    EXPECT_EQ(ServiceEndpoint::Url(), ServiceEndpoint::DefaultUrl());
    Log::RemoveListener(listener);
    // One call to Url gives one warning for each refused source, in the order they are tried: the
    // command line, then the store.
    ASSERT_EQ(warnings.size(), 2u);
    for (const std::string& line : warnings)
        EXPECT_NE(line.find("in the clear; use https"), std::string::npos) << line;
    EXPECT_NE(warnings[0].find("-service-url"), std::string::npos);
    EXPECT_NE(warnings[1].find("KagiroServiceUrl"), std::string::npos);
    // The http address on the command line is still in force, so both sources are now unusable and
    // the default is used.
    KeyValueStore::Shared().Set(ServiceEndpoint::UrlSetting, "not a url");
    EXPECT_EQ(ServiceEndpoint::Url(), ServiceEndpoint::DefaultUrl());
}

TEST_F(ServiceEndpointTest, CaFileComesFromCommandLineOrStoredSetting) {
    EXPECT_EQ(ServiceEndpoint::CaFile(), "");
    EXPECT_EQ(TlsTrust::ExtraCaFile(), "");
    KeyValueStore::Shared().Set(ServiceEndpoint::CaFileSetting, "/stored/ca.pem");
    EXPECT_EQ(ServiceEndpoint::CaFile(), "/stored/ca.pem");
    Start({"-service-ca-file", "/args/ca.pem"});
    EXPECT_EQ(ServiceEndpoint::CaFile(), "/args/ca.pem");
    // Nobody handed this path to TlsTrust: with no path set on it directly, it takes the one from
    // ServiceEndpoint.
    EXPECT_EQ(TlsTrust::ExtraCaFile(), "/args/ca.pem");
    TlsTrust::SetExtraCaFile("/override.pem");
    // A path set directly wins over the command line.
    EXPECT_EQ(TlsTrust::ExtraCaFile(), "/override.pem");
    TlsTrust::SetExtraCaFile({});
}

TEST(ServiceEndpointUrls, NormaliseAndWebSocketScheme) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Blanks around the address and slashes at its end are cut, while letter case is kept. An
    // empty result means unusable: another scheme than https, no host, a space inside, or a query.
    for (const Case& c :
         {Case{"https://host", "https://host"}, Case{" https://host:8443// ", "https://host:8443"},
          Case{"HTTPS://Host", "HTTPS://Host"}, Case{"http://host", ""}, Case{"HTTP://Host", ""},
          Case{"https://", ""}, Case{"wss://host", ""},
          Case{"https://host/a b", ""}, Case{"https://host?x", ""}, Case{"", ""}})
        EXPECT_EQ(ServiceEndpoint::Normalise(c.in), c.out) << c.in;

    EXPECT_EQ(ServiceEndpoint::ToWebSocketUrl("https://h/games/kagiro-racing/api/online/ws?protocol=8"),
              "wss://h/games/kagiro-racing/api/online/ws?protocol=8");
    // Just https is turned into wss; other addresses come back unchanged.
    EXPECT_EQ(ServiceEndpoint::ToWebSocketUrl("http://127.0.0.1:9/x"), "http://127.0.0.1:9/x");
    EXPECT_EQ(ServiceEndpoint::ToWebSocketUrl("ftp://h"), "ftp://h");
}

}  // namespace
}  // namespace engine
