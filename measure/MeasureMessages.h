#pragma once

#include <QString>

// Why a run was refused or failed. Each kind has one message, the text the service's users know.
enum class MeasureError {
    EmptyUrl,          // nothing to measure
    TargetChanged,     // a fixed target's name is no longer in the server's list
    NotHttp,           // neither http:// nor https://
    NotMeasurable,     // the file is not a .jpg
    SizeCheckFailed,   // the HEAD before the download failed
    MeasurementFailed, // the transfer failed or was stopped, or its result could not be stored
};

// Texts the measurement shows to the user, exactly as the service's users know them.
namespace MeasureMessages {

inline QString messageFor(MeasureError error)
{
    switch (error) {
    case MeasureError::EmptyUrl:
        return QStringLiteral("測定URLに何も入力されていません。");
    case MeasureError::TargetChanged:
        return QStringLiteral("固定の測定先が変更されている可能性があります。ケストリンの再起動を行ってください。");
    case MeasureError::NotHttp:
        return QStringLiteral("http:// または https://が指定されていません。");
    case MeasureError::NotMeasurable:
        return QStringLiteral("測定が出来ないファイルを指定しています。");
    case MeasureError::SizeCheckFailed:
        return QStringLiteral("データ取得に失敗しました。");
    case MeasureError::MeasurementFailed:
        break;
    }
    return QStringLiteral("測定に失敗しました。");
}

inline const QString kStartQuestion = QStringLiteral("測定を開始します。よろしいですか？");
inline const QString kTimerSuffix = QStringLiteral("タイマー測定を停止させます。");

inline const QString kCaptionWarning = QStringLiteral("警告");
inline const QString kCaptionError = QStringLiteral("エラー");
inline const QString kCaptionQuestion = QStringLiteral("確認");

// Second status-bar panel.
inline const QString kStateChecking = QStringLiteral("測定先チェック中．．．");
inline const QString kStateMeasuring = QStringLiteral("測定中．．．");
inline const QString kStateDone = QStringLiteral("測定完了");
inline const QString kModeText = QStringLiteral("メモリ");  // the receive mode: always into memory

// The timer variant of a check message: the text, a carriage return, and the timer notice.
inline QString withTimerSuffix(const QString& text)
{
    return text + QLatin1Char('\r') + kTimerSuffix;
}

} // namespace MeasureMessages
