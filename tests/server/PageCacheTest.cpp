#include "server/PageCache.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

httplib::Request request(const std::string& method, const std::string& path, const std::string& page = {})
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    if (!page.empty())
        req.params.emplace("page", page);
    return req;
}

// One request through the cache as the server routes it: answered from the
// cache, or rendered by the handler (here: the text given) and remembered.
std::string serve(PageCache& cache, const httplib::Request& req, const std::string& rendered)
{
    httplib::Response res;
    if (!cache.answer(req, res)) {
        res.status = 200;
        res.set_content(rendered, "text/html; charset=utf-8");
    }
    cache.remember(req, res);
    return res.body;
}

const char* const kBoard = "/.cgi-bin/kestrine/joyful.cgi";

TEST(PageCache, KeepsEachPageUntilSomethingMayHaveChangedIt)
{
    PageCache cache(60s);
    EXPECT_EQ(serve(cache, request("GET", kBoard), "first"), "first");
    EXPECT_EQ(serve(cache, request("GET", kBoard), "second"), "first");
    EXPECT_EQ(serve(cache, request("GET", kBoard, "2"), "page two"), "page two") << "each query its own page";
    EXPECT_EQ(serve(cache, request("GET", "/ranking/"), "ranking"), "ranking");

    // A post (whatever its outcome) or a control: every page renders anew.
    httplib::Response answered;
    answered.status = 200;
    cache.remember(request("POST", "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi"), answered);
    EXPECT_EQ(serve(cache, request("GET", kBoard), "after the post"), "after the post");
    EXPECT_EQ(serve(cache, request("GET", "/ranking/"), "ranking again"), "ranking again");
    cache.remember(request("PUT", "/_control/reset"), answered);
    EXPECT_EQ(serve(cache, request("GET", kBoard), "after a control"), "after a control");

    // Not pages: never kept.
    EXPECT_EQ(serve(cache, request("GET", "/kstdat/url.php"), "a"), "a");
    EXPECT_EQ(serve(cache, request("GET", "/kstdat/url.php"), "b"), "b");
}

TEST(PageCache, APageRenderedWhileAPostLandedIsNotKept)
{
    PageCache cache(60s);
    const httplib::Request page = request("GET", kBoard);
    httplib::Response res;
    ASSERT_FALSE(cache.answer(page, res));
    // The post commits and clears the cache while this page is still being rendered.
    cache.clear();
    res.status = 200;
    res.set_content("before the post", "text/html");
    cache.remember(page, res);
    EXPECT_EQ(serve(cache, page, "with the post"), "with the post");
}

TEST(PageCache, FailuresAndOldPagesAreNotServed)
{
    PageCache cache(60s);
    const httplib::Request page = request("GET", kBoard);
    httplib::Response failed;
    ASSERT_FALSE(cache.answer(page, failed));
    failed.status = 500;
    failed.set_content("storage failure", "text/plain");
    cache.remember(page, failed);
    EXPECT_EQ(serve(cache, page, "recovered"), "recovered");

    PageCache brief(0ms);
    EXPECT_EQ(serve(brief, page, "one"), "one");
    EXPECT_EQ(serve(brief, page, "two"), "two");
}

} // namespace
