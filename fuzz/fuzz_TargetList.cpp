// Bodies of the list server's target list, which arrive from the network: decoding must stay
// inside the body and every target it yields has a name and a URL.
#include "measure/TargetList.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto targets = TargetList::parseServerList(body);
    if (!targets)
        return 0;
    if (targets->names.size() != targets->urls.size())
        std::abort();
    return 0;
}
