#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Refused writes staged in a forked child: a mount namespace of its own lets it mount a small or
// read-only file system without touching the test process or the machine. The helpers return ""
// when done, skipMark + why when the machine cannot stage the case, or what went wrong.
namespace privatemounts {

inline constexpr char skipMark[] = "skip: ";

inline bool isSkip(const std::string& outcome)
{
    return outcome.rfind(skipMark, 0) == 0;
}

// Runs `body` in a child process and returns what it returned.
inline std::string inChild(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string outcome = body();
        size_t done = 0;
        while (done < outcome.size()) {
            const ssize_t n = ::write(pipeFds[1], outcome.data() + done, outcome.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string outcome;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            outcome.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process ended abnormally (status " + std::to_string(status) + ")";
    return outcome;
}

inline bool writeText(const char* file, const std::string& text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Gives the calling (child) process a mount namespace of its own: as root directly, otherwise inside a
// user namespace where the user is root (where the kernel allows unprivileged user namespaces).
inline std::string enterPrivateMounts()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string(skipMark) + "no user namespace for a private mount (" + std::strerror(errno) + ")";
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string(skipMark) + "cannot map the user into its namespace";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return std::string(skipMark) + "no private mount namespace (" + std::strerror(errno) + ")";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string(skipMark) + "cannot make the mounts private (" + std::strerror(errno) + ")";
    return {};
}

// Mounts a tmpfs of `size` (e.g. "64k") on `folder`; after enterPrivateMounts().
inline std::string mountTmpfs(const QString& folder, const char* size)
{
    const std::string options = std::string("size=") + size + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string(skipMark) + "cannot mount a small tmpfs (" + std::strerror(errno) + ")";
    return {};
}

// Makes `folder` read-only where it is (a read-only bind mount onto itself); after enterPrivateMounts().
inline std::string remountReadOnly(const QString& folder)
{
    const QByteArray f = QFile::encodeName(folder);
    if (::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, f.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string(skipMark) + "cannot mount the folder read-only (" + std::strerror(errno) + ")";
    return {};
}

// Fills every block left on the file system of `folder` with the file "filler". Creating a file still
// works afterwards (it needs an inode, not a block), so a later write fails in the write itself.
inline std::string fill(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string("cannot create the filler: ") + std::strerror(errno);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const int err = errno;
    ::close(fd);
    return err == ENOSPC ? std::string() : std::string("filling stopped with ") + std::strerror(err);
}

} // namespace privatemounts
