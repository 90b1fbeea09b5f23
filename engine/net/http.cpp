/*
 * Runs HTTP transfers on curl's multi interface without blocking the caller. Send checks the
 * input, sets up an easy handle, adds it to a multi handle and records it in the active map. Pump
 * then advances the transfers, while curl's callbacks fill the request's headers and body. A
 * finished or cancelled transfer is taken off its multi handle first, then its curl resources are
 * freed, and then the request is marked done. All of this shares one unlocked static state, so
 * calls must stay on one thread.
 */
#include "engine/net/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/frame_hooks.h"
#include "engine/net/tls_trust.h"

namespace engine {

// Owns everything curl points to during one transfer. curl keeps raw pointers to the header list,
// the body and the error buffer, so they must live at least as long as the easy handle.
struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string requestBody;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        // The easy handle goes first because it still refers to the header list. It must already
        // be off its multi handle by now.
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace detail {
// The callbacks and helpers below change a request's state through these functions.
struct HttpAccess {
    static size_t AppendBody(HttpRequest& request, const char* data, size_t size);
    static void AppendHeaderLine(HttpRequest& request, std::string_view line);
    static void Finish(HttpRequest& request, long status, std::string error);
    static void Drop(HttpRequest& request) { request.transfer.reset(); }
};
}  // namespace detail

namespace {

// One multi handle per extra-CA setting: curl caches the verified store per multi handle, so a
// changed setting gets a fresh handle while transfers on the old one finish.
struct MultiHandle {
    CURLM* handle = nullptr;
    std::string caFile;
    // Counts the transfers on this handle; a retired handle is cleaned up only when this reaches
    // 0.
    std::size_t transfers = 0;
};

// The shared handle keeps the request alive while curl holds a raw pointer to it, even if the
// caller drops its own. The multi pointer stays valid when the vector grows, because the vector
// holds unique_ptrs.
struct ActiveTransfer {
    HttpRequestHandle request;
    MultiHandle* multi = nullptr;
};

struct HttpState {
    std::vector<std::unique_ptr<MultiHandle>> multis;  // the last one takes new transfers
    std::unordered_map<CURL*, ActiveTransfer> active;
    std::size_t maxReplyBytes = Http::DefaultMaxReplyBytes;
    int hookId = -1;

    HttpState() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~HttpState() {
        // Teardown order matters to curl: easy handles leave their multi handle and are cleaned
        // up, then the multi handles go, and global cleanup comes last.
        for (auto& [easy, transfer] : active) {
            curl_multi_remove_handle(transfer.multi->handle, easy);
            detail::HttpAccess::Drop(*transfer.request);
        }
        active.clear();
        for (auto& multi : multis) curl_multi_cleanup(multi->handle);
        curl_global_cleanup();
    }

    // Compares with the newest handle only, so switching from file A to B and back to A makes a
    // new handle even if the first one for A is still busy. Returns null, with the list unchanged,
    // when curl cannot create one.
    MultiHandle* MultiFor(const std::string& caFile) {
        if (multis.empty() || multis.back()->caFile != caFile) {
            auto multi = std::make_unique<MultiHandle>();
            multi->handle = curl_multi_init();
            multi->caFile = caFile;
            if (!multi->handle) return nullptr;
            multis.push_back(std::move(multi));
        }
        return multis.back().get();
    }

    // Detaches the transfer but does not free the easy handle. Erasing the entry drops the map's
    // reference to the request, so a caller that still needs the request must hold its own. An
    // unknown handle is ignored.
    void Release(CURL* easy) {
        auto it = active.find(easy);
        if (it == active.end()) return;
        MultiHandle* multi = it->second.multi;
        curl_multi_remove_handle(multi->handle, easy);
        --multi->transfers;
        active.erase(it);
    }

    // Retired handles go once their transfers have ended.
    void DropIdleMultis() {
        // The bound i + 1 spares the last handle, which takes new transfers. After an erase i
        // stays put, since the next element has moved into its place.
        for (size_t i = 0; i + 1 < multis.size();) {
            if (multis[i]->transfers == 0) {
                curl_multi_cleanup(multis[i]->handle);
                multis.erase(multis.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
};

HttpState& S() {
    // Built on first use, so curl's global init runs before the first handle is created.
    static HttpState state;
    return state;
}

// Returning a count other than the one curl offered makes curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    return detail::HttpAccess::AppendBody(*request, data, size * count);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    detail::HttpAccess::AppendHeaderLine(*request, std::string_view(data, size * count));
    return size * count;
}

// A failure here surfaces as the transfer's result code, which Pump turns into the message naming
// the CA file.
CURLcode OnSslContext(CURL*, void* sslContext, void*) {
    return TlsTrust::Apply(static_cast<SSL_CTX*>(sslContext)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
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

// For requests that never entered the active map. The curl resources are freed before the request
// is marked done, and status 0 means no reply came.
HttpRequestHandle Failed(HttpRequestHandle request, std::string error) {
    detail::HttpAccess::Drop(*request);
    detail::HttpAccess::Finish(*request, 0, std::move(error));
    return request;
}

}  // namespace

size_t detail::HttpAccess::AppendBody(HttpRequest& request, const char* data, size_t size) {
    // Checked before the copy, so the body never grows past the limit: with a limit of 10 and 8
    // bytes stored, a chunk of 3 is refused whole and the body stays at 8.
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
    // Skips lines without a colon, such as the blank line that ends the headers.
    if (colon == std::string_view::npos) return;
    // Only the first colon splits, so "Time: 12:30" keeps "12:30" as its value. Trim also removes
    // the line ending that curl passes along.
    request.replyHeaders.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
}

void detail::HttpAccess::Finish(HttpRequest& request, long status, std::string error) {
    request.status = status;
    // A transport error takes precedence over the status. Without one, 204 leaves the error empty
    // while 404 gives "HTTP status 404".
    if (error.empty() && (status < 200 || status > 299)) error = "HTTP status " + std::to_string(status);
    request.error = std::move(error);
    request.done = true;
}

HttpRequest::HttpRequest(std::string method, std::string url)
    : method(std::move(method)), url(std::move(url)) {}

// Defined here because destroying the owned Transfer needs its full definition.
HttpRequest::~HttpRequest() = default;

std::optional<std::string> HttpRequest::ReplyHeader(std::string_view name) const {
    return FindHeader(replyHeaders, name);
}

void HttpRequest::Cancel() {
    Http::Cancel(*this);
}

HttpRequestHandle Http::Send(std::string_view method, std::string_view url, const HttpHeaders& headers,
                             std::string_view body, double timeoutSeconds, std::size_t maxReplyBytes) {
    HttpState& s = S();
    if (s.hookId < 0) InstallFrameHook();

    auto request = std::make_shared<HttpRequest>(std::string(method), std::string(url));
    // A caller can lower the global limit for one request but not raise it.
    request->maxReplyBytes = maxReplyBytes == 0 ? s.maxReplyBytes : std::min(maxReplyBytes, s.maxReplyBytes);
    if (!IsHttpUrl(url)) return Failed(request, "not an http or https URL");
    // Applies the header name rule to the method, which rejects an empty one and one with spaces
    // or line breaks.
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
    // Keeps curl from using signals for timeouts, which would affect the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Loopback hosts are reached directly even when the environment sets a proxy.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string caFile = TlsTrust::ExtraCaFile();
    // Verification uses our shared store (system CAs plus the extra file), loaded once, not per connection.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    if (timeoutSeconds > 0) {
        // Rounds up so that a tiny timeout does not become 0, which curl reads as no limit of
        // ours: 0.0004 s gives 1 ms.
        long ms = std::max(1L, static_cast<long>(std::ceil(timeoutSeconds * 1000.0)));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms);
    }
    // Lets curl fail early when the server announces its size; AppendBody covers replies of
    // unannounced length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request->maxReplyBytes));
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
        // curl does not copy this data, so it points into the Transfer and not at the caller's
        // view. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.requestBody.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
        // Setting the post fields already selects POST; other methods keep that body handling and
        // replace only the verb.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->method.c_str());
    }

    for (const HttpHeader& header : headers) {
        // curl's own syntax: "Name;" sends a header with an empty value, whereas "Name:" would
        // remove the header.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies, and no form content type the
    // caller did not ask for.
    t.headers = curl_slist_append(t.headers, "Expect:");
    if (!FindHeader(headers, "Content-Type")) t.headers = curl_slist_append(t.headers, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

    MultiHandle* multi = s.MultiFor(caFile);
    if (!multi || curl_multi_add_handle(multi->handle, easy) != CURLM_OK)
        return Failed(request, "could not start the transfer");
    // Counted and recorded only after curl accepts the handle, so the failure path above has
    // nothing to undo in either place.
    ++multi->transfers;
    s.active.emplace(easy, ActiveTransfer{request, multi});
    return request;
}

void Http::Pump() {
    HttpState& s = S();
    if (s.active.empty()) return;
    for (auto& multi : s.multis) {
        if (multi->transfers == 0) continue;
        int running = 0;
        // Does whatever work is possible now and returns; the loop below then collects the
        // transfers that have ended.
        curl_multi_perform(multi->handle, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi->handle, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            auto it = s.active.find(easy);
            if (it == s.active.end()) continue;
            // This copy keeps the request alive after Release erases the map entry. The handle and
            // result are also read out first, because the message is no longer valid once the easy
            // handle is removed.
            HttpRequestHandle request = it->second.request;

            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            std::string error;
            // Tested first because a body refused by AppendBody reaches us only as a general write
            // error.
            if (request->replyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
                error = "reply larger than " + std::to_string(request->maxReplyBytes) + " bytes";
            } else if (result == CURLE_SSL_CACERT_BADFILE) {
                error = "cannot read the CA file " + multi->caFile;
            } else if (result != CURLE_OK) {
                const char* detail = request->transfer->errorBuffer;
                // curl may leave the buffer empty, so its general text for the code is the
                // fallback. The text is copied before the Transfer that owns the buffer is freed.
                error = detail[0] ? detail : curl_easy_strerror(result);
            }
            s.Release(easy);
            request->transfer.reset();
            detail::HttpAccess::Finish(*request, status, std::move(error));
        }
    }
    // Waits until the loop is over, since erasing from multis would break the iteration.
    s.DropIdleMultis();
}

void Http::Cancel(HttpRequest& request) {
    // A finished request keeps its result; cancelling it changes nothing.
    if (request.done) return;
    HttpState& s = S();
    HttpRequestHandle keep;  // the request stays alive until this call returns
    if (request.transfer && request.transfer->easy) {
        CURL* easy = request.transfer->easy;
        if (auto it = s.active.find(easy); it != s.active.end()) keep = it->second.request;
        s.Release(easy);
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
    // At least 1, as 0 in Send stands for the global limit. Requests already sent keep the limit
    // they started with.
    S().maxReplyBytes = std::max<std::size_t>(bytes, 1);
}

void Http::InstallFrameHook() {
    HttpState& s = S();
    // Removing the earlier hook first means repeated calls do not pump twice per frame.
    if (s.hookId >= 0) FrameHooks::Remove(s.hookId);
    s.hookId = FrameHooks::Add(FramePhase::BeforeUpdate, 100, [](Scene&) { Http::Pump(); });
}

}  // namespace engine
