#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A request path under "/ksts/": the file name with its nominal size, and the
// switches given as path segments before it ("key=value" or "key"), so that the
// URL still ends in ".jpg" and carries no query string.
//
//   /ksts/nnn28.jpg
//   /ksts/rate=100000000/id=t7/nnn28.jpg
//   /ksts/nolength/size/1000.jpg
//
// The same files also exist with ".png" in place of ".jpg", as redirect
// targets that a client must refuse.
struct TestFilePath
{
    std::uint64_t size = 0;                   // nominal size of the file
    std::optional<std::uint64_t> rate;        // pace of the GET body, bits per second
    bool noLength = false;                    // no Content-Length on GET and HEAD
    bool noHead = false;                      // HEAD answers 405
    int status = 0;                           // GET and HEAD answer this status
    int getStatus = 0;                        // GET alone answers this status
    std::optional<std::uint64_t> getSize;     // GET serves this many bytes instead
    std::optional<std::uint64_t> changeAfter; // requests that still see the nominal size
    std::optional<std::uint64_t> headFailFrom; // the n-th HEAD (from 1) of the path and every later one: 404
    std::optional<std::uint64_t> stallAt;     // body bytes sent before the stall
    std::chrono::milliseconds stallFor{0};
    std::optional<std::uint64_t> trickle;     // pace of the GET body, bytes per second, in single bytes
    bool endless = false;                     // GET: a body without length that never ends
    bool chunkedGet = false;                  // GET chunked while HEAD announces the length
    std::optional<std::uint64_t> announce;    // GET announces this length and sends the file, then closes
    std::optional<std::uint64_t> gzipSize;    // GET and HEAD: Content-Encoding gzip, this many bytes of "A"
    std::string redirectTo;                   // 302 to this file name in place of the path's last segment
    bool toHttp = false;                      // 302 to the same path over plain http

    // The path without its redirect switches: where a redirect leads.
    static std::string withoutRedirects(std::string_view path);

    // nullopt for anything that is not a test file (answered with 404).
    // Without switches (a public service) only the five named ".jpg" files
    // exist: no ".png", no sizes of the client's choice, no switch segments.
    [[nodiscard]] static std::optional<TestFilePath> parse(std::string_view path, bool switches = true);

    // The five files a public service offers, as they appear under "/ksts/".
    struct NamedFile
    {
        std::string_view name;
        std::uint64_t size;
    };
    static std::span<const NamedFile> namedFiles();
};
