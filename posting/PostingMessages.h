#pragma once

#include "settings/SettingsFile.h"

#include <QString>

// Texts of the posting window and of the board and ranking posts, exactly as the service's users know them.
namespace PostingMessages {

inline const QString kWindowCaption = QStringLiteral("ケストリン・投稿画面");

inline const QString kNoName = QStringLiteral("名前が入力されていません。");
inline const QString kNoPrefecture = QStringLiteral("県名が選択されていません。");
inline const QString kNoLineKind = QStringLiteral("回線の種類が選択されていません。");
inline const QString kNoSpeedPlan = QStringLiteral("速度のプランが選択されていません。");
inline const QString kNoProvider = QStringLiteral("プロバイダが選択されていません。");
inline const QString kNoPassword = QStringLiteral("パスワードが入力されていません。");

inline const QString kAskPost = QStringLiteral("投稿掲示板へ投稿しますか？");
inline const QString kAskRanking = QStringLiteral("ランキング登録をしますか？");
inline const QString kAskOpenBoard = QStringLiteral("投稿した掲示板を開きますか？");

inline const QString kStatusPosting = QStringLiteral("投稿中．．．");
inline const QString kStatusRanking = QStringLiteral("ランキングに登録中．．．");

inline const QString kRankingDone = QStringLiteral("ランキングに登録されました。");
inline const QString kRankingFailed = QStringLiteral("ランキングの登録に失敗しました。");

inline const QString kCaptionQuestion = QStringLiteral("確認");
inline const QString kCaptionError = QStringLiteral("エラー");
inline const QString kCaptionTransfer = QStringLiteral("ケストリン");

// Failures around the post that reach the user with their cause.
inline const QString kPostFileFailed = QStringLiteral("投稿データを書き込めませんでした。");
inline const QString& kSettingsWriteFailed = SettingsFile::kWriteFailed;
inline const QString kPcFileFailed = QStringLiteral("PC.DATを保存できませんでした。");

inline const QString kMemoTooltip =
    QStringLiteral("MTU、RWIN値などは手入力で行ってください。\r取得した値が間違ってる場合も修正を行って下さい。");

} // namespace PostingMessages
