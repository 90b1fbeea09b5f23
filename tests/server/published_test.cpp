/*
 * Checks what the service publishes without an account: the tuning document, the version, the
 * designer page and the track bests. One test starts it with a tuning file, a version and a
 * designer id, then rewrites and deletes the file while it runs. The other starts it with no
 * arguments and expects the defaults.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

TEST(PublishedTest, TuningVersionAndDesignerPage) {
    LocalService service;
    const std::filesystem::path tuning = service.Folder() / "tuning.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the service can read it.
    std::ofstream(tuning) << R"({"gameName":"Veltaro","wetGrip":1.5})";
    // Arguments are set before Start. The designer id is given in upper case and registered below
    // in lower case.
    service.SetArguments({"-tuning", tuning.string(), "-version", "2.4.1", "-designer", "PUMO"});
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);

    // The document is served as the file holds it, read again for every request.
    ServiceReply document = client.Get("/online/tuning");
    EXPECT_EQ(document.status, 200);
    EXPECT_EQ(document.text, R"({"gameName":"Veltaro","wetGrip":1.5})");
    // Opening the stream again truncates the file, so the new text replaces the old one.
    std::ofstream(tuning) << "{\"wetGrip\":2.5}";
    EXPECT_EQ(client.Get("/online/tuning").text, "{\"wetGrip\":2.5}");
    std::filesystem::remove(tuning);
    // A configured file that is gone gives 503, unlike a service started without one, which
    // answers "{}".
    EXPECT_EQ(client.Get("/online/tuning").status, 503);

    ServiceReply version = client.Get("/online/version");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.text, R"({"version":"2.4.1"})");

    ServiceReply page = client.Get("/online/designer");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.text.find("2.4.1"), std::string::npos);

    // The designer flag follows the configured ids, in any letter case.
    ServiceReply designer = client.Post("/register", R"({"id":"pumo","password":"secret-pass","native":true})");
    ASSERT_TRUE(designer.Ok()) << designer.text;
    EXPECT_TRUE(designer.json["user"].value("designer", false));
    ServiceReply plain = client.Post("/register", R"({"id":"kelvirath","password":"secret-pass","native":true})");
    // The fallback is true, so a reply without the flag fails instead of passing as a plain
    // account.
    EXPECT_FALSE(plain.json["user"].value("designer", true));
}

TEST(PublishedTest, WithoutATuningFileTheDocumentIsTheDefaults) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    EXPECT_EQ(client.Get("/online/tuning").text, "{}");
    // The plain GETs ignore a token, even an unknown one.
    EXPECT_EQ(client.Get("/online/tuning", "unknown-token").status, 200);
    EXPECT_EQ(client.Get("/track-bests", "unknown-token").status, 200);
}

}  // namespace
}  // namespace KagiroRacing::Testing
