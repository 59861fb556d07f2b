#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

// One request with libcurl, as the tests of the local service need it.
struct FetchOptions
{
    bool head = false;
    std::string caFile;          // verify the peer against this file when set
    std::string userPassword;    // "user:password" for Basic authentication
    long timeoutMs = 30'000;
    long abortAfterMs = 0;       // give up after this long (as a stop command would)
    bool keepBody = true;
    long sslVersion = 0;         // CURLOPT_SSLVERSION when not 0
    std::string tls12Ciphers;    // CURLOPT_SSL_CIPHER_LIST when set
    const std::string* putBody = nullptr; // PUT this with curl's default (form) content type
    const std::string* postBody = nullptr; // POST this as a form
    bool acceptGzip = false;     // ask for gzip and decode it
    long maxRedirects = 0;       // follow this many redirects
    std::vector<std::string> headers; // further request headers, "Name: value"
};

struct FetchResult
{
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    curl_off_t contentLength = -1; // -1: none announced
    curl_off_t received = 0;
    double seconds = 0.0;          // whole transfer
    std::string body;
    std::string headers;
    std::string primaryIp;
};

FetchResult fetch(const std::string& url, const FetchOptions& options = {});
