#pragma once

#include <QString>

// Texts of the posting window and of the board and ranking posts, exactly as the service's users know them.
namespace PostingMessages {

inline const QString WindowCaption = QStringLiteral("ケストリン・投稿画面");

inline const QString NoName = QStringLiteral("名前が入力されていません。");
inline const QString NoPrefecture = QStringLiteral("県名が選択されていません。");
inline const QString NoLineKind = QStringLiteral("回線の種類が選択されていません。");
inline const QString NoSpeedPlan = QStringLiteral("速度のプランが選択されていません。");
inline const QString NoProvider = QStringLiteral("プロバイダが選択されていません。");
inline const QString NoPassword = QStringLiteral("パスワードが入力されていません。");

inline const QString AskPost = QStringLiteral("投稿掲示板へ投稿しますか？");
inline const QString AskRanking = QStringLiteral("ランキング登録をしますか？");
inline const QString AskOpenBoard = QStringLiteral("投稿した掲示板を開きますか？");

inline const QString StatusPosting = QStringLiteral("投稿中．．．");
inline const QString StatusRanking = QStringLiteral("ランキングに登録中．．．");

inline const QString RankingDone = QStringLiteral("ランキングに登録されました。");
inline const QString RankingFailed = QStringLiteral("ランキングの登録に失敗しました。");

inline const QString CaptionQuestion = QStringLiteral("確認");
inline const QString CaptionError = QStringLiteral("エラー");
inline const QString CaptionTransfer = QStringLiteral("ケストリン");

// Failures around the post that reach the user with their cause.
inline const QString PostFileFailed = QStringLiteral("投稿データを書き込めませんでした。");
inline const QString SettingsReadFailed = QStringLiteral("設定ファイルを読み込めませんでした。");
inline const QString SettingsWriteFailed = QStringLiteral("設定ファイルを保存できませんでした。");
inline const QString PcFileFailed = QStringLiteral("PC.DATを保存できませんでした。");

inline const QString MemoTooltip =
    QStringLiteral("MTU、RWIN値などは手入力で行ってください。\r取得した値が間違ってる場合も修正を行って下さい。");

} // namespace PostingMessages
