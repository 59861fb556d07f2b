#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Whether this machine has the IPv6 loopback address: containers and some
// hosts have IPv6 switched off, and the service then serves IPv4 alone.
inline bool ipv6LoopbackAvailable()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}
