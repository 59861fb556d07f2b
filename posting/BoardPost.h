#pragma once

#include "posting/PostingEntries.h"
#include "posting/ResultSummary.h"
#include "support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The board post and the ranking entry: what is sent, and how the replies are read.
namespace BoardPost {

inline constexpr QStringView kBoardDirectory = u"/.cgi-bin/kestrine/";
inline constexpr QStringView kPostScript = u"regist_kestrin_regreg.cgi";
inline constexpr QStringView kBoardPage = u"joyful.cgi";
inline constexpr QStringView kRankingPath = u"/ranking/rankinginsert.php";
inline constexpr QByteArrayView kFormContentType = "application/x-www-form-urlencoded";

// Everything one post is made of.
struct Content
{
    PostingEntries entries;
    ResultSummary result;
    QString environmentText;  // the environment box as edited
    QString comment;
    QString programLine;      // see programLine()
};

// "Kestrin 64bit Ver1.55.0.0": the executable's name without its extension, cleaned of the words
// older builds carried, then the platform, the portable suffix and the version.
QString programLine(const QString& executableBaseName, const QString& portableSuffix, const QString& version);

// The entry's text on the board, every line ended by CR LF except the comment's last one.
QString message(const Content& content);

// "mode=regist&name=…&email=&sub=…&comment=…&pwd=…&color=000000&"
QByteArray requestBody(const Content& content);

enum class NoticeKind { None, Information, Warning };

struct Verdict
{
    bool success = false;
    NoticeKind notice = NoticeKind::None;
    QString text;
};

// The board's reply, judged by the texts it is known to answer with; the first that applies wins.
Verdict judgeReply(long status, const QByteArray& body);

// The sixteen pieces of the ranking form.
QByteArray rankingBody(const Content& content, const QString& productVersion);
// The ranking accepted the entry: the reply is "OK" apart from surrounding blanks and line breaks.
bool rankingAccepted(const QByteArray& body);

// The board directory of the page opened after a post, chosen by the position of the line kind the
// user picked from the list; every board lives under the same directory today.
QString boardDirectoryFor(std::optional<int> lineKindPosition);

// "post.txt": the body as sent and CR LF, readable by the owner only, as it holds the password.
Status writePostFile(const QString& path, const QByteArray& body);
// Removes "post.txt" and the "head.txt" older versions left beside it.
void removePostFiles(const QString& postFile, const QString& headFile);

} // namespace BoardPost
