/*
 * A fixed-size modal dialog, laid out in pixels, where the user picks a measurement interval in
 * minutes and a run count, then chooses ON, OFF or cancel. timerCommand() is the entry point. It
 * enables ON or OFF from the timer's last dialog result, resets the answer, centres the dialog on
 * its owner and runs exec(). It then reports the answer and both choices through dialogClosed().
 * Each button slot stores its answer in m_result before closing, and reject() sends Esc and window
 * close down the cancel path.
 */
#include "gui/TimerDialog.h"

#include "gui/WindowFont.h"
#include "measure/TimerMeasurement.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

TimerDialog::TimerDialog(QWidget* parent) : QDialog(parent)
{
    buildWindow();
}

void TimerDialog::buildWindow()
{
    setWindowTitle(QStringLiteral("タイマー測定"));
    setFont(windowFont());
    // A title without buttons: the dialog is left through its own three buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(300, 112);

    m_choices = new QWidget(this);
    m_choices->setGeometry(8, 8, 284, 60);
    m_interval = new QComboBox(m_choices);
    m_interval->setGeometry(8, 6, 60, 21);
    // minutes() parses the current text, so every item here must be a plain integer.
    m_interval->addItems({QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120")});
    m_interval->setCurrentIndex(0);
    (new QLabel(QStringLiteral("分置きに"), m_choices))->setGeometry(74, 6, 120, 21);
    m_runs = new QComboBox(m_choices);
    m_runs->setGeometry(8, 33, 60, 21);
    for (int i = 1; i <= 21; ++i)
        m_runs->addItem(QString::number(i));
    // The last item, 21 runs, is the initial choice.
    m_runs->setCurrentIndex(m_runs->count() - 1);
    (new QLabel(QStringLiteral("回の測定をする"), m_choices))->setGeometry(74, 33, 120, 21);

    m_onButton = new QPushButton(QStringLiteral("タイマー測定ON"), this);
    m_onButton->setGeometry(8, 78, 100, 25);
    m_offButton = new QPushButton(QStringLiteral("タイマー測定OFF"), this);
    m_offButton->setGeometry(112, 78, 100, 25);
    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setGeometry(216, 78, 76, 25);
    // With auto-default off, Enter does not press whichever of these buttons has the focus.
    for (QPushButton* b : {m_onButton, m_offButton, m_cancelButton})
        b->setAutoDefault(false);
    const std::pair<QObject*, const char*> names[] = {{m_choices, "choicesPanel"}, {m_interval, "intervalBox"},
                                                      {m_runs, "runsBox"},       {m_onButton, "onButton"},
                                                      {m_offButton, "offButton"}, {m_cancelButton, "cancelButton"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
    connect(m_onButton, &QPushButton::clicked, this, &TimerDialog::switchOnClicked);
    connect(m_offButton, &QPushButton::clicked, this, &TimerDialog::switchOffClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &TimerDialog::cancelClicked);
}

void TimerDialog::offerFor(int lastResult)
{
    // Any other result, such as cancel, leaves the enabled states as the previous showing left
    // them.
    if (lastResult == TimerMeasurement::ResultOff) {
        m_choices->setEnabled(true);
        m_onButton->setEnabled(true);
        m_offButton->setEnabled(false);
    } else if (lastResult == TimerMeasurement::ResultOn) {
        m_choices->setEnabled(false);
        m_onButton->setEnabled(false);
        m_offButton->setEnabled(true);
    }
}

int TimerDialog::minutes() const
{
    return m_interval->currentText().toInt();
}

int TimerDialog::runs() const
{
    return m_runs->currentText().toInt();
}

void TimerDialog::timerCommand(TimerMeasurement& timer)
{
    offerFor(timer.lastDialogResult());
    // Reset before each showing, so an answer from an earlier opening is never reported again.
    m_result = TimerMeasurement::ResultOff;
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    exec();
    // Minutes and runs are passed even for OFF or cancel; the combo boxes keep their values
    // between openings.
    timer.dialogClosed(m_result, minutes(), runs());
}

void TimerDialog::switchOnClicked()
{
    m_result = TimerMeasurement::ResultOn;
    accept();
}

void TimerDialog::switchOffClicked()
{
    m_result = TimerMeasurement::ResultOff;
    accept();
}

void TimerDialog::cancelClicked()
{
    m_result = TimerMeasurement::ResultCancel;
    // This calls the base reject directly, because calling reject() here would re-enter the
    // override below and recurse.
    QDialog::reject();
}

void TimerDialog::reject()
{
    // Esc and the window's close arrive here.
    cancelClicked();
}
