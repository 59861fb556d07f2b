#pragma once

#include "support/HttpClient.h"

#include <QByteArray>

#include <cstdint>

// The kinds of request the program makes. Each kind's client settings (address family, HTTP version,
// headers, time limits, body cap) are kept together in requestOptions(), which every caller starts from.
enum class RequestKind { TargetList, ReferenceList, BoardPost, RankingPost, Measurement };

// The most a list body (target list, reference lists) may hold once decoded; one that expands beyond this
// is a fault or an attack.
inline constexpr int64_t kListBodyBytes = 4 * 1024 * 1024;

// The client settings of a request of `kind`. `programAgent` is the program's own name and version, sent
// by the kinds that name the program (the target list and the measurement); the others send the agent the
// board has always been sent. The server's address, trust and credentials are the caller's to add.
HttpOptions requestOptions(RequestKind kind, const QByteArray& programAgent = {});

// Gives up a request after `milliseconds` without a byte moving, connecting and the handshake included.
// The kinds that are limited by inactivity have their limit from requestOptions(); tests shorten it here.
void setInactivityLimit(HttpOptions& options, long milliseconds);
