#pragma once

#include <QByteArray>

#include <optional>

#include <pwd.h>
#include <unistd.h>

// Who a server started by a test runs as: this process, or, when it runs as root (as CI does), the
// unprivileged user named in KESTRIN_TEST_USER, since PostgreSQL refuses root and root ignores
// permissions. Empty when running as root without such a user.
struct ProcessOwner
{
    uid_t uid;
    gid_t gid;
    bool isTestUser;
};

inline std::optional<ProcessOwner> serverProcessOwner()
{
    if (geteuid() != 0)
        return ProcessOwner{geteuid(), getegid(), false};
    const QByteArray user = qgetenv("KESTRIN_TEST_USER");
    const passwd* entry = user.isEmpty() ? nullptr : getpwnam(user.constData());
    if (!entry || entry->pw_uid == 0)
        return std::nullopt;
    return ProcessOwner{entry->pw_uid, entry->pw_gid, true};
}
