#include "engine/net/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/net/service_endpoint.h"
#include "engine/net/tls_trust.h"

namespace engine {

struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string requestBody;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace detail {
struct HttpAccess {
    static size_t AppendBody(HttpRequest& request, const char* data, size_t size);
    static void AppendHeaderLine(HttpRequest& request, std::string_view line);
    static void Finish(HttpRequest& request, long status, std::string error);
    static void Drop(HttpRequest& request) { request.transfer.reset(); }
};
}  // namespace detail

namespace {

struct HttpState {
    CURLM* multi = nullptr;
    std::unordered_map<CURL*, HttpRequestHandle> active;
    std::size_t maxReplyBytes = Http::DefaultMaxReplyBytes;
    int hookId = -1;

    HttpState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }
    ~HttpState() {
        for (auto& [easy, request] : active) {
            curl_multi_remove_handle(multi, easy);
            detail::HttpAccess::Drop(*request);
        }
        active.clear();
        curl_multi_cleanup(multi);
        curl_global_cleanup();
    }
};

HttpState& S() {
    static HttpState state;
    return state;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    return detail::HttpAccess::AppendBody(*request, data, size * count);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    detail::HttpAccess::AppendHeaderLine(*request, std::string_view(data, size * count));
    return size * count;
}

// Adds the extra CA certificates to the store curl has already filled from the system.
CURLcode OnSslContext(CURL*, void* sslContext, void*) {
    return TlsTrust::AddExtraCertificates(static_cast<SSL_CTX*>(sslContext)) ? CURLE_OK
                                                                             : CURLE_SSL_CACERT_BADFILE;
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

bool IsHttpUrl(std::string_view url) {
    auto lower = std::string(url.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

HttpRequestHandle Failed(HttpRequestHandle request, std::string error) {
    detail::HttpAccess::Drop(*request);
    detail::HttpAccess::Finish(*request, 0, std::move(error));
    return request;
}

}  // namespace

size_t detail::HttpAccess::AppendBody(HttpRequest& request, const char* data, size_t size) {
    if (request.body.size() + size > request.maxReplyBytes) {
        request.replyTooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    request.body.insert(request.body.end(), data, data + size);
    return size;
}

void detail::HttpAccess::AppendHeaderLine(HttpRequest& request, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        request.replyHeaders.clear();  // a new status line: an interim reply came before
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    request.replyHeaders.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
}

void detail::HttpAccess::Finish(HttpRequest& request, long status, std::string error) {
    request.status = status;
    if (error.empty() && (status < 200 || status > 299)) error = "HTTP status " + std::to_string(status);
    request.error = std::move(error);
    request.done = true;
}

HttpRequest::HttpRequest(std::string method, std::string url)
    : method(std::move(method)), url(std::move(url)) {}

HttpRequest::~HttpRequest() = default;

std::optional<std::string> HttpRequest::ReplyHeader(std::string_view name) const {
    return FindHeader(replyHeaders, name);
}

void HttpRequest::Cancel() {
    Http::Cancel(*this);
}

HttpRequestHandle Http::Send(std::string_view method, std::string_view url, const HttpHeaders& headers,
                             std::string_view body, double timeoutSeconds) {
    HttpState& s = S();
    if (s.hookId < 0) InstallFrameHook();

    auto request = std::make_shared<HttpRequest>(std::string(method), std::string(url));
    request->maxReplyBytes = s.maxReplyBytes;
    if (!IsHttpUrl(url)) return Failed(request, "not an http or https URL");
    if (!IsValidHeader(method, "")) return Failed(request, "invalid method");
    for (const HttpHeader& header : headers)
        if (!IsValidHeader(header.name, header.value))
            return Failed(request, "invalid header " + header.name);

    request->transfer = std::make_unique<HttpRequest::Transfer>();
    HttpRequest::Transfer& t = *request->transfer;
    t.easy = curl_easy_init();
    if (!t.easy) return Failed(request, "out of transfer handles");
    CURL* easy = t.easy;

    curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!TlsTrust::ExtraCaFile().empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
        // The cached system store would otherwise keep the extra certificates for every later transfer.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
    if (timeoutSeconds > 0) {
        long ms = std::max(1L, static_cast<long>(std::ceil(timeoutSeconds * 1000.0)));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms);
    }
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxReplyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());

    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        t.requestBody.assign(body);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.requestBody.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->method.c_str());
    }

    for (const HttpHeader& header : headers) {
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies.
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

    if (curl_multi_add_handle(s.multi, easy) != CURLM_OK)
        return Failed(request, "could not start the transfer");
    s.active.emplace(easy, request);
    return request;
}

void Http::Pump() {
    HttpState& s = S();
    if (s.active.empty()) return;
    int running = 0;
    curl_multi_perform(s.multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto it = s.active.find(easy);
        if (it == s.active.end()) continue;
        HttpRequestHandle request = it->second;
        s.active.erase(it);

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        std::string error;
        if (request->replyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            error = "reply larger than " + std::to_string(request->maxReplyBytes) + " bytes";
        } else if (result != CURLE_OK) {
            error = request->transfer->errorBuffer[0] ? request->transfer->errorBuffer
                                                      : curl_easy_strerror(result);
        }
        curl_multi_remove_handle(s.multi, easy);
        request->transfer.reset();
        detail::HttpAccess::Finish(*request, status, std::move(error));
    }
}

void Http::Cancel(HttpRequest& request) {
    if (request.done) return;
    HttpState& s = S();
    if (request.transfer && request.transfer->easy) {
        CURL* easy = request.transfer->easy;
        curl_multi_remove_handle(s.multi, easy);
        HttpRequestHandle keep;
        if (auto it = s.active.find(easy); it != s.active.end()) {
            keep = it->second;  // the request stays alive until this call returns
            s.active.erase(it);
        }
        request.transfer.reset();
    }
    request.status = 0;
    request.error = "cancelled";
    request.done = true;
}

std::size_t Http::ActiveCount() {
    return S().active.size();
}

std::size_t Http::MaxReplyBytes() {
    return S().maxReplyBytes;
}

void Http::SetMaxReplyBytes(std::size_t bytes) {
    S().maxReplyBytes = std::max<std::size_t>(bytes, 1);
}

void Http::InstallFrameHook() {
    HttpState& s = S();
    if (s.hookId >= 0) FrameHooks::Remove(s.hookId);
    s.hookId = FrameHooks::Add(FramePhase::BeforeUpdate, 100, [](Scene&) { Http::Pump(); });
}

}  // namespace engine
