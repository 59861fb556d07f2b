/*
 * Table tests for the free functions that decide whether a URL box may start a run, which
 * extension and path are measured, and which socket family is used. checkRun gets the box text,
 * the URL it resolved to and a function that fetches the fixed target names. The cases fix the
 * order of the checks: empty box first, then target name, then scheme, then whether the path ends
 * in .jpg.
 */
#include "measure/RunValidation.h"

#include <gtest/gtest.h>

namespace {

TEST(RunValidation, ChecksInOrder)
{
    struct Case {
        const char* box;
        const char* url;  // as resolved
        RunCheck expected;
    };
    // A name that resolved to a URL is Ok, and one that resolved to itself is TargetChanged.
    // Schemes compare without case, and any scheme other than http or https is NotHttp. Only the
    // path decides .jpg, so a query, a fragment or a host ending in .jpg doesn't count.
    const Case cases[] = {
        {"", "", RunCheck::Empty},
        {"   ", "", RunCheck::Empty},
        {"Suite  28MB", "http://h/ksts/nnn28.jpg", RunCheck::Ok},
        {"Suite 999MB", "Suite 999MB", RunCheck::TargetChanged},
        {"ftp://h/a.jpg", "ftp://h/a.jpg", RunCheck::NotHttp},  // a URL, not a target name
        {"file:///tmp/a.jpg", "file:///tmp/a.jpg", RunCheck::NotHttp},
        {"x-y.z+w://h/a.jpg", "x-y.z+w://h/a.jpg", RunCheck::NotHttp},
        {"HTTP://h/a.jpg", "HTTP://h/a.jpg", RunCheck::Ok},
        {"Https://h/a.jpg", "Https://h/a.jpg", RunCheck::Ok},
        {"http://h/a.jpg", "http://h/a.jpg", RunCheck::Ok},
        {"  https://h/a.JPG ", "https://h/a.JPG", RunCheck::Ok},
        {"http://h/a.jpg?x=1", "http://h/a.jpg?x=1", RunCheck::NotMeasurable},
        {"http://h/x.php?a=.jpg", "http://h/x.php?a=.jpg", RunCheck::NotMeasurable},
        {"http://h/x.png#.jpg", "http://h/x.png#.jpg", RunCheck::NotMeasurable},
        {"http://h/x.png?a=1#b.jpg", "http://h/x.png?a=1#b.jpg", RunCheck::NotMeasurable},
        {"http://h.jpg", "http://h.jpg", RunCheck::NotMeasurable},  // no path at all
        {"http://h/a.png", "http://h/a.png", RunCheck::NotMeasurable},
        {"http://h/a", "http://h/a", RunCheck::NotMeasurable},
        {"http://h.jp:80/a", "http://h.jp:80/a", RunCheck::NotMeasurable},
    };
    // Counts the calls, so the test can prove the list is fetched only for names: the "Suite
    // 28MB" and "Suite 999MB" rows make the two fetches.
    int fetches = 0;
    const auto fetch = [&] {
        ++fetches;
        return QStringList{"Suite  28MB", " Suite  50MB "};
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkRun(c.box, c.url, fetch), c.expected) << c.box;
    EXPECT_EQ(fetches, 2) << "only names of fixed targets fetch the list again";
}

TEST(RunValidation, NameMatchesAfterTrimmingBothSides)
{
    // The box and the fetched name are both trimmed before comparing, so " Suite  50MB" matches "
    // Suite  50MB  ".
    EXPECT_EQ(checkRun(" Suite  50MB", "http://h/nnn50.jpg", [] { return QStringList{" Suite  50MB  "}; }),
              RunCheck::Ok);
}

TEST(RunValidation, Extension)
{
    // The cases show the extension is the text from the last dot of the whole URL, dot included.
    // It is empty when there is no dot, or when that text holds ':' or '\', which is why "h.jp/a"
    // gives ".jp/a" but a port gives "".
    EXPECT_EQ(measurementExtension("http://h/a.jpg"), ".jpg");
    EXPECT_EQ(measurementExtension("http://h.jp/a"), ".jp/a");
    EXPECT_EQ(measurementExtension("http://h.jp:8080/a"), "");
    EXPECT_EQ(measurementExtension("c:\\x.y\\z"), "");
    EXPECT_EQ(measurementExtension("none"), "");
}

TEST(RunValidation, PathLeavesOutQueryAndFragment)
{
    // The path runs from the first '/' after the authority up to '?' or '#'. User info and port
    // are left out, and with no path it is empty even when the query holds a slash.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a/b.jpg", "/a/b.jpg"},    {"http://h/x.php?a=.jpg", "/x.php"},
        {"http://h/x.png#.jpg", "/x.png"},   {"http://h", ""},
        {"http://h?q=/a.jpg", ""},           {"https://u:p@h:1/c.jpg?x#y", "/c.jpg"},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(urlPath(url), path) << url;
}

TEST(RunValidation, BracketedHostsUseIpv6)
{
    // A bracketed host picks IPv6; a plain host name picks IPv4.
    EXPECT_EQ(socketFamilyFor("http://[::1]:8080/a.jpg"), IpFamily::V6);
    EXPECT_EQ(socketFamilyFor("http://localhost/a.jpg"), IpFamily::V4);
}

} // namespace
