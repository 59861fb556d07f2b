/*
 * Starts the server from the command line, waits for SIGTERM or SIGINT and shuts it down. Bad
 * options end with code 2 and the usage text; help and the test-file writer end before any server
 * starts; the line from readyLine is printed and flushed only after start and the ready file have
 * both succeeded.
 */
#include "server/KestrinServer.h"
#include "server/ServerOptions.h"
#include "server/ServiceLog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string error;
    const auto options = ServerOptions::parse(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "kestrin-server: %s\n%s", error.c_str(), ServerOptions::usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(ServerOptions::usage().c_str(), stdout);
        return 0;
    }
    if (!options->writeTestFiles.empty()) {
        if (!KestrinServer::writeTestFiles(options->writeTestFiles, error)) {
            ServiceLog::error("test files", error);
            return 1;
        }
        return 0;
    }

    // Blocked before any thread exists, so that every thread inherits the mask
    // and the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writes to a closed connection then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    KestrinServer server(*options);
    if (!server.start(error)) {
        ServiceLog::error("start", error);
        return 1;
    }
    if (!options->readyFile.empty() && !server.writeReadyFile(options->readyFile)) {
        ServiceLog::error("start", "cannot write " + options->readyFile);
        return 1;
    }
    std::printf("%s\n", server.readyLine().c_str());
    std::fflush(stdout);

    int signal = 0;
    // sigwait returns zero once one of the blocked signals arrives; any other result waits again.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // A client that holds a connection open must not keep the process alive.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(0);
    }).detach();
    server.stop();
    return 0;
}
