#pragma once

#include "posting/BoardPost.h"
#include "posting/ResultSummary.h"

namespace postingtest {

// A complete form: the name, provider and password hold characters the board's form encoding must escape.
inline BoardPost::Content sampleContent()
{
    BoardPost::Content content;
    content.entries.name = QStringLiteral("KT&Co =+");
    content.entries.prefecture = 7;
    content.entries.lineKind = QStringLiteral("FTTH(1G) (光ファイバー)");
    content.entries.speedPlan = QStringLiteral("1G");
    content.entries.provider = QStringLiteral("A&B");
    content.entries.lineSupplier = QStringLiteral("フレッツ・光ネクスト");
    content.entries.password = QStringLiteral("p&w");
    content.result = ResultSummary::fromHistoryLine(
        QStringLiteral("2022/07/07 (木) 21:05:33,192.0.2.10,31457280,byte,81234.567,Kbps,79.331,Mbps,0"));
    content.programLine = BoardPost::programLine(QStringLiteral("Kestrin"), {}, QStringLiteral("1.55.0.0"));
    return content;
}

} // namespace postingtest
