/*
 * Every public call goes through one internal show(). That function either runs a real modal
 * QMessageBox or, in automatic mode, writes the caption, text and detail into two parallel logs
 * and returns a queued answer. setAutomatic resets the mode, the answer queue and both logs
 * together. A test therefore switches it on before the code under test runs and reads
 * shownMessages and shownDetails afterwards. The question functions turn a Yes answer into true;
 * every other box reports Ok.
 */
#include "gui/MessageBox.h"

#include "measure/MeasureMessages.h"

#include <QMessageBox>

#include <deque>

namespace MessageBox {
namespace {

// Shared by every box in the process and changed only through setAutomatic.
bool automaticMode = false;
// Filled by setNextAnswer and used from the front, one answer per question box.
std::deque<Answer> answers;

// Function-local statics, so the logs exist on first use whatever the order of static
// initialization.
QStringList& log()
{
    static QStringList messages;
    return messages;
}

QStringList& detailLog()
{
    static QStringList details;
    return details;
}

// Message texts break lines with a lone carriage return, as the stored texts do.
QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Answer show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
            const QString& detail = QString())
{
    if (automaticMode) {
        log() << caption + QStringLiteral(": ") + text;
        // Pushed even when empty, so index i of both logs always refers to the same message.
        detailLog() << detail;
        // Only a box offering Yes counts as a question. For example, with two Yes answers queued,
        // the first two questions get Yes and the third gets No from the empty queue.
        if (buttons & QMessageBox::Yes) {
            const Answer answer = answers.empty() ? Answer::No : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return answer;
        }
        // Boxes without Yes use up no queued answer.
        return Answer::Ok;
    }
    // The main text and the detail both get the carriage-return conversion; the detail appears as
    // informative text only when it is non-empty.
    QMessageBox box(icon, caption, displayText(text), buttons, parent);
    box.setDefaultButton(defaultButton);
    if (!detail.isEmpty())
        box.setInformativeText(displayText(detail));
    // exec blocks until the box closes; any result other than Yes or No is reported as Ok.
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return Answer::Yes;
    if (result == QMessageBox::No)
        return Answer::No;
    return Answer::Ok;
}

} // namespace

void warning(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Warning, MeasureMessages::kCaptionWarning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void error(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Critical, MeasureMessages::kCaptionError, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning(QWidget* parent, const Error& warning)
{
    show(parent, QMessageBox::Warning, MeasureMessages::kCaptionWarning, warning.message, QMessageBox::Ok,
         QMessageBox::Ok, warning.detail);
}

void error(QWidget* parent, const Error& error)
{
    show(parent, QMessageBox::Critical, MeasureMessages::kCaptionError, error.message, QMessageBox::Ok,
         QMessageBox::Ok, error.detail);
}

void information(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool question(QWidget* parent, const QString& text)
{
    // No is the default button, so pressing Enter declines.
    return show(parent, QMessageBox::Question, MeasureMessages::kCaptionQuestion, text,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == Answer::Yes;
}

bool questionDefaultYes(QWidget* parent, const QString& text)
{
    return show(parent, QMessageBox::Question, MeasureMessages::kCaptionQuestion, text,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == Answer::Yes;
}

void error(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void error(QWidget* parent, const QString& caption, const Error& error)
{
    show(parent, QMessageBox::Critical, caption, error.message, QMessageBox::Ok, QMessageBox::Ok, error.detail);
}

void setAutomatic(bool automatic)
{
    automaticMode = automatic;
    // Switching either way clears the queue and the logs, so answers left from one test cannot
    // reach the next.
    answers.clear();
    log().clear();
    detailLog().clear();
}

void setNextAnswer(Answer answer)
{
    answers.push_back(answer);
}

QStringList& shownMessages()
{
    // Returned by reference, so a test may also clear or edit the log directly.
    return log();
}

QStringList& shownDetails()
{
    return detailLog();
}

} // namespace MessageBox
