/*
 * Checks ServerOptions::parse on whole command lines: the defaults, both the "--opt value" and
 * "--opt=value" forms, normalised directories, the service switches, and refusals, where each
 * refusal has to leave an error text.
 */
#include "server/ServerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front as argv[0]. args is taken by value, so the caller's list stays
// unchanged, and the error text is copied out only when a target is given.
std::optional<ServerOptions> parse(std::vector<const char*> args, std::string* error = nullptr)
{
    args.insert(args.begin(), "kestrin-server");
    std::string text;
    auto options = ServerOptions::parse(static_cast<int>(args.size()), args.data(), text);
    if (error)
        *error = text;
    return options;
}

TEST(ServerOptions, Defaults)
{
    const auto options = parse({});
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->bind, "127.0.0.1");
    EXPECT_EQ(options->httpPort, 8080);
    EXPECT_EQ(options->httpsPort, 8443);
    // By default the state directory is absolute and ends in kestrin-server.
    EXPECT_TRUE(options->stateDir.ends_with("/kestrin-server"));
    EXPECT_EQ(options->stateDir.front(), '/');
}

TEST(ServerOptions, SeparateAndJoinedValues)
{
    const auto options = parse({"--bind", "127.0.0.2", "--http-port=0", "--https-port", "0", "--state-dir=rel/dir/",
                                "--ready-file", "/tmp/r"});
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->bind, "127.0.0.2");
    EXPECT_EQ(options->httpPort, 0);
    EXPECT_EQ(options->httpsPort, 0);
    // A relative state directory comes back absolute and without its trailing slash.
    EXPECT_TRUE(options->stateDir.ends_with("/rel/dir")) << options->stateDir;
    EXPECT_EQ(options->stateDir.front(), '/');
    EXPECT_EQ(options->readyFile, "/tmp/r");
}

TEST(ServerOptions, ServiceSwitches)
{
    const auto defaults = parse({"--state-dir", "/s"});
    ASSERT_TRUE(defaults.has_value());
    EXPECT_FALSE(defaults->testControls);
    // Without --data-dir, the data directory is the state directory; the post interval defaults to
    // 30 seconds.
    EXPECT_EQ(defaults->dataDir, "/s");
    EXPECT_EQ(defaults->postIntervalSeconds, 30);

    const auto options = parse({"--test-controls", "--data-dir", "/d/", "--cert", "/c.pem", "--key=/k.pem",
                                "--post-interval", "0"});
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->testControls);
    EXPECT_EQ(options->dataDir, "/d");
    EXPECT_EQ(options->certFile, "/c.pem");
    EXPECT_EQ(options->keyFile, "/k.pem");
    EXPECT_EQ(options->postIntervalSeconds, 0);

    // Facing other machines takes a certificate they can check.
    EXPECT_FALSE(parse({"--bind", "192.168.1.2"}).has_value());
    EXPECT_TRUE(parse({"--bind", "192.168.1.2", "--cert", "/c", "--key", "/k"}).has_value());
}

TEST(ServerOptions, RejectsBadCommandLines)
{
    // Refused: a non-loopback bind, a port outside 0 to 65535 or not a number, the same port for
    // HTTP and HTTPS, an unknown option, a stray argument, an option without a value, a cert or
    // key alone, test controls on a bind that faces other machines, and an interval that is not a
    // number.
    const std::vector<std::vector<const char*>> bad = {
        {"--bind", "0.0.0.0"},      {"--bind", "192.168.1.2"}, {"--bind", "::"},
        {"--http-port", "65536"},   {"--http-port", "-1"},     {"--https-port", "x"},
        {"--http-port", "9000", "--https-port", "9000"},        {"--verbose", "1"},
        {"stray"},                  {"--state-dir"},
        {"--cert", "/c.pem"},       {"--key", "/k.pem"},
        {"--bind", "192.168.1.2", "--cert", "/c", "--key", "/k", "--test-controls"},
        {"--post-interval", "x"},
    };
    for (const auto& args : bad) {
        std::string error;
        // The first argument labels the failing case.
        EXPECT_FALSE(parse(args, &error).has_value()) << args.front();
        EXPECT_FALSE(error.empty()) << args.front();
    }
}

} // namespace
