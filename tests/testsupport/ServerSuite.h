#pragma once

#include "LocalServer.h"

#include <gtest/gtest.h>

#include <memory>

// A test suite sharing one local service, started before its first test and stopped after its last.
// A suite that needs an event loop as well creates it first:
//     static void SetUpTestSuite()
//     {
//         coreApplication();
//         ServerSuite::SetUpTestSuite();
//     }
class ServerSuite : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<LocalServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    static inline std::unique_ptr<LocalServer> server;
};
