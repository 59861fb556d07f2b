/*
 * Checks the headfail=<n> path switch: that TestFilePath accepts only a count of one or more and
 * the usage text lists it, then, on a LocalServer of its own, that HEAD requests to one path
 * succeed until the nth and get 404 from then on while GETs keep succeeding.
 */
#include "server/ServerOptions.h"
#include "server/TestFilePath.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(HeadFailSwitch, ParsesACountFromOne)
{
    const auto file = TestFilePath::parse("/ksts/headfail=2/id=x/size/1000.jpg");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->headFailFrom, 2u);
    // Without the switch the field stays empty rather than 0.
    EXPECT_FALSE(TestFilePath::parse("/ksts/nnn28.jpg")->headFailFrom.has_value());
    // Zero, an empty value, a negative value and a missing "=" each make the whole path
    // unparsable.
    for (const char* path : {"/ksts/headfail=0/nnn28.jpg", "/ksts/headfail=/nnn28.jpg", "/ksts/headfail=-1/nnn28.jpg",
                             "/ksts/headfail/nnn28.jpg"})
        EXPECT_FALSE(TestFilePath::parse(path).has_value()) << path;
    EXPECT_NE(ServerOptions::usage().find("headfail=<n>"), std::string::npos);
}

TEST(HeadFailSwitch, FailsFromTheNthHeadOfThePathOn)
{
    LocalServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto url = [&](const char* path) { return server.httpUrl(QString::fromLatin1(path)).toStdString(); };
    FetchOptions head;
    head.head = true;

    // The client's HEAD, GET, HEAD: the second HEAD fails, GETs never do.
    const char* path = "/ksts/headfail=2/id=run1/size/1000.jpg";
    const FetchResult first = fetch(url(path), head);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentLength, 1000);
    const FetchResult got = fetch(url(path));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.received, 1000);
    // The second HEAD reaches the count of 2, and every HEAD after it, such as the next one, also
    // gets 404.
    EXPECT_EQ(fetch(url(path), head).status, 404);
    EXPECT_EQ(fetch(url(path), head).status, 404);
    // GETs to the same path are not affected by the failing HEADs.
    EXPECT_EQ(fetch(url(path)).status, 200);

    // Another id is another path with its own count; headfail=1 fails every HEAD.
    EXPECT_EQ(fetch(url("/ksts/headfail=2/id=run2/size/1000.jpg"), head).status, 200);
    EXPECT_EQ(fetch(url("/ksts/headfail=1/id=run3/size/1000.jpg"), head).status, 404);
}

} // namespace
