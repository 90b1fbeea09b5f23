#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "server/https_server.h"
#include "server/service_certificate.h"
#include "server/service_options.h"
#include "server/service_router.h"
#include "server/service_state.h"
#ifdef KAGIRO_ONLINE_RELAY
#include "server/relay/relay_web_sockets.h"
#endif

using namespace KagiroRacing::Service;

namespace {

int Fail(const std::string& error) {
    engine::Log::Error("kagiro-service: " + error);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file size limit fails like a full disk instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#ifdef __GLIBC__
    // Ghost bodies and replies are mapped and given back as they go, never kept in the heap (a
    // threshold that rose with them would keep them). The heap itself is not trimmed at every
    // free: that would cost the small allocations of each request a system call.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    std::string error;
    std::optional<ServiceOptions> options =
        ServiceOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "kagiro-service: %s\n%s", error.c_str(), ServiceOptions::Usage());
        return 2;
    }

    ServiceCertificate certificate;
    if (!options->certificate.empty()) {
        std::optional<std::string> pem = engine::Files::ReadText(options->certificate);
        std::optional<std::string> key = engine::Files::ReadText(options->key);
        if (!pem || !key) return Fail("cannot read " + (pem ? options->key : options->certificate));
        certificate = {std::move(*pem), std::move(*key)};
    } else {
        try {
            certificate = ServiceCertificate::MakeSelfSigned();
        } catch (const std::exception& failure) {
            return Fail(failure.what());
        }
        if (!options->certificateOut.empty() &&
            !engine::Files::WriteAtomic(options->certificateOut, certificate.certificatePem, 0644))
            return Fail("cannot write " + options->certificateOut);
        if (!options->keyOut.empty() &&
            !engine::Files::WriteAtomic(options->keyOut, certificate.keyPem, 0600))
            return Fail("cannot write " + options->keyOut);
    }

    ServiceState state({options->state, options->designers});
    if (!state.Load(error)) return Fail(error);
    ServiceRouter router(state, {options->tuning, options->version});
    HttpsServer server(router, state, {options->port, certificate.certificatePem, certificate.keyPem});
#ifdef KAGIRO_ONLINE_RELAY
    KagiroRacing::OnlineRelay::Settings relaySettings;
    // Rooms carry the document /online/tuning answers, read again for every room and race.
    if (!options->tuning.empty())
        relaySettings.tuning = [file = options->tuning] { return engine::Files::ReadText(file).value_or(""); };
    // Friend requests go to existing accounts only.
    RelayWebSockets relay(server.Context(), relaySettings,
                          [&state](const std::string& id) { return state.AccountId(id); });
    server.SetWebSocketHandler(relay.Handler());
#endif
    if (!server.Listen(error)) return Fail(error);

    std::printf("KAGIRO_SERVICE_LISTENING port=%d\n", server.Port());
    std::fflush(stdout);
    server.Run();
    engine::Log::Info("kagiro-service stopped");
    return 0;
}
