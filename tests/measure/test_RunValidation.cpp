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
    const Case cases[] = {
        {"", "", RunCheck::Empty},
        {"   ", "", RunCheck::Empty},
        {"Suite  28MB", "http://h/ksts/nnn28.jpg", RunCheck::Ok},
        {"Suite 999MB", "Suite 999MB", RunCheck::TargetChanged},
        {"ftp://h/a.jpg", "ftp://h/a.jpg", RunCheck::TargetChanged},  // taken for a target name
        {"HTTP://h/a.jpg", "HTTP://h/a.jpg", RunCheck::TargetChanged},
        {"http://h/a.jpg", "http://h/a.jpg", RunCheck::Ok},
        {"  https://h/a.JPG ", "https://h/a.JPG", RunCheck::Ok},
        {"http://h/a.jpg?x=1", "http://h/a.jpg?x=1", RunCheck::NotMeasurable},
        {"http://h/a.png", "http://h/a.png", RunCheck::NotMeasurable},
        {"http://h/a", "http://h/a", RunCheck::NotMeasurable},
        {"http://h.jp:80/a", "http://h.jp:80/a", RunCheck::NotMeasurable},
    };
    int fetches = 0;
    const auto fetch = [&] {
        ++fetches;
        return QStringList{"Suite  28MB", " Suite  50MB "};
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkRun(c.box, c.url, fetch), c.expected) << c.box;
    EXPECT_EQ(fetches, 4) << "only names of fixed targets fetch the list again";
}

TEST(RunValidation, NameMatchesAfterTrimmingBothSides)
{
    EXPECT_EQ(checkRun(" Suite  50MB", "http://h/nnn50.jpg", [] { return QStringList{" Suite  50MB  "}; }),
              RunCheck::Ok);
}

TEST(RunValidation, Extension)
{
    EXPECT_EQ(measurementExtension("http://h/a.jpg"), ".jpg");
    EXPECT_EQ(measurementExtension("http://h.jp/a"), ".jp/a");
    EXPECT_EQ(measurementExtension("http://h.jp:8080/a"), "");
    EXPECT_EQ(measurementExtension("c:\\x.y\\z"), "");
    EXPECT_EQ(measurementExtension("none"), "");
}

TEST(RunValidation, BracketedHostsUseIpv6)
{
    EXPECT_EQ(socketFamilyFor("http://[::1]:8080/a.jpg"), IpFamily::V6);
    EXPECT_EQ(socketFamilyFor("http://localhost/a.jpg"), IpFamily::V4);
}

} // namespace
