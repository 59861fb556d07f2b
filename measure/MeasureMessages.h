#pragma once

#include <QString>

// Texts the measurement shows to the user, exactly as the service's users know them.
namespace MeasureMessages {

inline const QString E1 = QStringLiteral("測定URLに何も入力されていません。");
inline const QString E2 = QStringLiteral("固定の測定先が変更されている可能性があります。ケストリンの再起動を行ってください。");
inline const QString E3 = QStringLiteral("http:// または https://が指定されていません。");
inline const QString E4 = QStringLiteral("測定が出来ないファイルを指定しています。");
inline const QString E5 = QStringLiteral("データ取得に失敗しました。");
inline const QString E6 = QStringLiteral("測定に失敗しました。");
inline const QString Q1 = QStringLiteral("測定を開始します。よろしいですか？");
inline const QString TimerSuffix = QStringLiteral("タイマー測定を停止させます。");

inline const QString CaptionWarning = QStringLiteral("警告");
inline const QString CaptionError = QStringLiteral("エラー");
inline const QString CaptionQuestion = QStringLiteral("確認");

// Second status-bar panel.
inline const QString StateChecking = QStringLiteral("測定先チェック中．．．");
inline const QString StateMeasuring = QStringLiteral("測定中．．．");
inline const QString StateDone = QStringLiteral("測定完了");
inline const QString ModeText = QStringLiteral("メモリ");  // the receive mode: always into memory

// The timer variant of a check message: the text, a carriage return, and the timer notice.
inline QString withTimerSuffix(const QString& text)
{
    return text + QLatin1Char('\r') + TimerSuffix;
}

} // namespace MeasureMessages
