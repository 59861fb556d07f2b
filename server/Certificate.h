#pragma once

#include <string>

// The server's self-signed TLS certificate and key in the state folder.
// Created on first start and reused afterwards. The certificate is its own CA
// (basicConstraints CA:TRUE), so clients can trust it directly as a CA file,
// and names localhost, 127.0.0.1 and ::1.
class Certificate
{
public:
    // Loads the pair from dir, or creates it when missing, unreadable, not
    // matching, or about to expire. Safe against concurrent servers sharing dir.
    [[nodiscard]] bool loadOrCreate(const std::string& dir, std::string& error);

    // Serves a given certificate chain and key (PEM) instead; they must match
    // and not have expired.
    [[nodiscard]] bool useFiles(const std::string& certFile, const std::string& keyFile, std::string& error);

    const std::string& certFile() const { return m_certFile; }
    const std::string& keyFile() const { return m_keyFile; }

private:
    std::string m_certFile;
    std::string m_keyFile;
};
