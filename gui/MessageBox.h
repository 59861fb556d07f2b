#pragma once

#include <QString>
#include <QStringList>

#include "support/Result.h"

class QWidget;

// The program's modal message boxes. Tests switch them to answering by themselves and read what would
// have been shown.
namespace MessageBox {

enum class Answer { Ok, Yes, No };

void warning(QWidget* parent, const QString& text);              // "警告", OK
void error(QWidget* parent, const QString& text);                // "エラー", error icon, OK
// The message, and its cause below it.
void warning(QWidget* parent, const Error& warning);
void error(QWidget* parent, const Error& error);
void information(QWidget* parent, const QString& caption, const QString& text);
[[nodiscard]] bool question(QWidget* parent, const QString& text);  // "確認", Yes/No, No the default
// "確認", Yes/No, Yes the default: for questions whose usual answer is to go on.
[[nodiscard]] bool questionDefaultYes(QWidget* parent, const QString& text);
// An error under a caption of the caller's choosing (a transfer failure under the program's name).
void error(QWidget* parent, const QString& caption, const QString& text);
void error(QWidget* parent, const QString& caption, const Error& error);

// Test seam: while automatic, boxes are not shown; each is logged as "caption: text" and questions take
// the next queued answer (No when none is queued).
void setAutomatic(bool automatic);
void setNextAnswer(Answer answer);
QStringList& shownMessages();
// The cause shown with each message, empty where there was none; parallel to shownMessages().
QStringList& shownDetails();

} // namespace MessageBox
