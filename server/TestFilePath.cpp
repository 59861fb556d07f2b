/*
 * Turns a request path under "/ksts/" into a TestFilePath. The last segment names the file: either
 * one of the built-in names (a ".png" name counts as the matching ".jpg"), or a byte count ending
 * in ".jpg" or ".png" right after a "size" segment. Each earlier segment is a switch that
 * applySwitch writes into the struct. One unknown key, bad value or unknown name makes parse
 * return nullopt for the whole path. withoutRedirects rebuilds a path minus its redirect switches,
 * for the service to send redirects to.
 */
#include "server/TestFilePath.h"

#include "server/GzipBomb.h"
#include "server/WebText.h"

#include <array>
#include <limits>
#include <vector>

namespace {

using WebText::parseNumber;
using WebText::parseStatus;

// parse rejects any path without this prefix; withoutRedirects does not check for it, so it
// expects a path parse has accepted.
constexpr std::string_view kPrefix = "/ksts/";

constexpr std::array<TestFilePath::NamedFile, 5> kBuiltInFiles{{
    {"nnn28.jpg", 28'000'000},
    {"nnn50.jpg", 50'000'000},
    {"nnn100.jpg", 100'000'000},
    {"nnn150.jpg", 150'000'000},
    {"nn300.jpg", 300'000'000},
}};

// A segment is split at its first '=', so "stall=100:50" gives key "stall" and value "100:50"; a
// segment with no '=' can only be a bare flag. False means an unknown key or a value that does not
// parse.
[[nodiscard]] bool applySwitch(TestFilePath& file, std::string_view segment)
{
    const std::size_t eq = segment.find('=');
    const std::string_view key = segment.substr(0, eq);
    if (eq == std::string_view::npos) {
        if (key == "nolength")
            file.noLength = true;
        else if (key == "nohead")
            file.noHead = true;
        else if (key == "endless")
            file.endless = true;
        else if (key == "chunkedget")
            file.chunkedGet = true;
        else if (key == "tohttp")
            file.toHttp = true;
        else
            return false;
        return true;
    }
    const std::string_view value = segment.substr(eq + 1);
    // The value is ignored; because the service counts requests per path text, a new id starts a
    // path's counts afresh.
    if (key == "id")
        return true;
    if (key == "rate") {
        const auto rate = parseNumber(value);
        if (!rate || *rate == 0)
            return false;
        file.rate = rate;
        return true;
    }
    if (key == "status" || key == "getstatus") {
        const auto status = parseStatus(value);
        if (!status)
            return false;
        (key == "status" ? file.status : file.getStatus) = *status;
        return true;
    }
    // The value is stored before the check, but a false return rejects the whole path anyway.
    if (key == "trickle") {
        file.trickle = parseNumber(value);
        return file.trickle.has_value() && *file.trickle > 0;
    }
    if (key == "announce") {
        // Up to 2^64-1: past what a signed 64-bit length can hold, on purpose.
        file.announce = parseNumber(value, std::numeric_limits<std::uint64_t>::max());
        return file.announce.has_value();
    }
    if (key == "gzip") {
        file.gzipSize = parseNumber(value, GzipBomb::kMaxDecodedSize);
        return file.gzipSize.has_value();
    }
    if (key == "redirect") {
        // A file name only: the redirect stays on this server.
        if (value.empty() || value.find_first_of("/\\?#%") != std::string_view::npos || value.starts_with("."))
            return false;
        file.redirectTo = std::string(value);
        return true;
    }
    // Zero is allowed here, unlike rate, trickle and headfail.
    if (key == "getsize") {
        file.getSize = parseNumber(value);
        return file.getSize.has_value();
    }
    if (key == "change") {
        file.changeAfter = parseNumber(value);
        return file.changeAfter.has_value();
    }
    if (key == "headfail") {
        file.headFailFrom = parseNumber(value);
        return file.headFailFrom.has_value() && *file.headFailFrom > 0;
    }
    // The value is "bytes:milliseconds", e.g. "stall=1000000:5000" pauses five seconds after
    // 1,000,000 body bytes; no colon rejects it.
    if (key == "stall") {
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos)
            return false;
        const auto bytes = parseNumber(value.substr(0, colon));
        // A day is far beyond any test; the cap keeps the deadline arithmetic safe.
        const auto ms = parseNumber(value.substr(colon + 1), 86'400'000);
        if (!bytes || !ms)
            return false;
        file.stallAt = bytes;
        file.stallFor = std::chrono::milliseconds(*ms);
        return true;
    }
    return false;
}

} // namespace

std::span<const TestFilePath::NamedFile> TestFilePath::namedFiles()
{
    return kBuiltInFiles;
}

std::optional<TestFilePath> TestFilePath::parse(std::string_view path, bool switches)
{
    if (!path.starts_with(kPrefix))
        return std::nullopt;
    std::vector<std::string_view> segments = WebText::split(path.substr(kPrefix.size()), '/');

    TestFilePath file;
    // Public mode: exactly one segment, equal to a built-in name; "nnn28.png" or
    // "rate=1/nnn28.jpg" give nullopt.
    if (!switches) {
        for (const auto& [builtIn, size] : kBuiltInFiles) {
            if (segments.size() == 1 && segments.front() == builtIn) {
                file.size = size;
                return file;
            }
        }
        return std::nullopt;
    }
    const std::string_view name = segments.back();
    segments.pop_back();
    bool known = false;
    const bool png = name.ends_with(".png");
    // "nnn28.png" becomes "nnn28.jpg" here and so gets its 28,000,000 bytes.
    const std::string jpgName = png ? std::string(name.substr(0, name.size() - 4)) + ".jpg" : std::string(name);
    for (const auto& [builtIn, size] : kBuiltInFiles) {
        if (jpgName == builtIn) {
            file.size = size;
            known = true;
        }
    }
    // For "/ksts/nolength/size/1000.jpg" the name gives 1000 bytes and "size" is popped, leaving
    // "nolength" as a switch. A built-in name takes no "size" segment: in "/ksts/size/nnn28.jpg"
    // it reaches applySwitch and rejects the path.
    if (!known) {
        if (segments.empty() || segments.back() != "size" || !(name.ends_with(".jpg") || png))
            return std::nullopt;
        const auto size = parseNumber(name.substr(0, name.size() - 4));
        if (!size)
            return std::nullopt;
        file.size = *size;
        segments.pop_back();
    }
    for (const std::string_view segment : segments) {
        if (!applySwitch(file, segment))
            return std::nullopt;
    }
    return file;
}

// Drops every "tohttp" and "redirect=" segment and keeps the rest in order:
// "/ksts/redirect=nnn50.png/rate=8/nnn28.jpg" gives "/ksts/rate=8/nnn28.jpg".
std::string TestFilePath::withoutRedirects(std::string_view path)
{
    std::string out(kPrefix);
    const std::vector<std::string_view> segments = WebText::split(path.substr(kPrefix.size()), '/');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        if (segment == "tohttp" || segment.starts_with("redirect="))
            continue;
        out += segment;
        if (i + 1 < segments.size())
            out += '/';
    }
    return out;
}
