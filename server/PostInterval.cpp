/*
 * Parses a control body of whole seconds into the shared interval, e.g. 30 → 30000 ms, answering
 * 400 when unparsable, else 204.
 */
#include "server/PostInterval.h"

#include "server/ServerOptions.h"
#include "server/WebText.h"

#include <httplib.h>

void PostInterval::control(const std::string& body, httplib::Response& res)
{
    const auto seconds = WebText::parseNumber(WebText::trimmed(body), ServerOptions::kMaxPostIntervalSeconds);
    if (!seconds) {
        res.status = 400;
        return;
    }
    m_ms = static_cast<std::int64_t>(*seconds) * 1000;
    res.status = 204;
}
