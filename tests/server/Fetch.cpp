/*
 * Performs one libcurl easy transfer configured from FetchOptions and gathers what came back into
 * a FetchResult. A stack Transfer is handed as the user pointer to three callbacks: onBody counts
 * the body bytes and keeps them only on request, onHeader appends the raw header lines, and
 * onProgress aborts once abortAfterMs has passed. After curl_easy_perform returns, the status,
 * announced length, total time and peer address are read from the handle before the handle and the
 * header list are freed. If no handle can be created, the result keeps its CURLE_FAILED_INIT code.
 */
#include "tests/server/Fetch.h"

#include <chrono>

namespace {

// Shared by all three callbacks for one transfer; it lives on fetch's stack, so it must outlive
// curl_easy_perform, which it does.
struct Transfer
{
    FetchResult* result;
    // When false only the byte count grows, which lets tests pull multi-gigabyte bodies without
    // holding them.
    bool keepBody;
    long abortAfterMs;
    std::chrono::steady_clock::time_point start;
};

// Returning n tells libcurl that every byte was taken; a smaller return would make it abort the
// transfer with a write error.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer->result->received += static_cast<curl_off_t>(n);
    if (transfer->keepBody)
        transfer->result->body.append(data, n);
    return n;
}

// libcurl passes the header lines of every response here, including the status line and any
// redirect responses, so with redirects followed the text spans all hops.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->result->headers.append(data, size * count);
    return size * count;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK; abortAfterMs 0 disables
// this. libcurl calls it even while no data flows, so a stalled body is still cut off.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<Transfer*>(user);
    const auto elapsed = std::chrono::steady_clock::now() - transfer->start;
    return transfer->abortAfterMs > 0 && elapsed >= std::chrono::milliseconds(transfer->abortAfterMs) ? 1 : 0;
}

} // namespace

FetchResult fetch(const std::string& url, const FetchOptions& options)
{
    FetchResult result;
    CURL* curl = curl_easy_init();
    // Returns the default result, whose code is CURLE_FAILED_INIT and whose status is 0.
    if (!curl)
        return result;
    Transfer transfer{&result, options.keepBody, options.abortAfterMs, std::chrono::steady_clock::now()};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // "*" bypasses any proxy taken from the environment, so loopback requests go straight to the
    // server.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOBODY, options.head ? 1L : 0L);
    // Limits the whole transfer, not just the connect; an endless or trickling body ends in
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // The transfer-info callback is only called when progress reporting is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!options.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
        // Clearing CAPATH leaves caFile as the only trust source, so the system store cannot make
        // a wrong certificate pass.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    if (options.sslVersion != 0)
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, options.sslVersion);
    if (!options.tls12Ciphers.empty())
        curl_easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, options.tls12Ciphers.c_str());
    // POSTFIELDS does not copy the data by default, so the string behind putBody must stay alive
    // until perform returns; CUSTOMREQUEST only changes the method, keeping POST's form content
    // type.
    if (options.putBody) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.putBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.putBody->size()));
    }
    if (options.postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.postBody->size()));
    }
    if (options.acceptGzip)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    // With 0, libcurl does not follow redirects and the 3xx answer itself is returned.
    if (options.maxRedirects > 0) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    }
    if (!options.userPassword.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, options.userPassword.c_str());
    }

    // A null list, when no headers are given, sets no extra headers.
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    result.code = curl_easy_perform(curl);
    // With redirects followed, this is the status of the last response.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.contentLength);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &result.seconds);
    // The address string belongs to the handle, so it is copied into primaryIp before cleanup.
    char* ip = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        result.primaryIp = ip;
    curl_easy_cleanup(curl);
    // The header list is freed only after cleanup, since the handle refers to it until then.
    curl_slist_free_all(headers);
    return result;
}
