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

    Panel1 = new QWidget(this);
    Panel1->setGeometry(8, 8, 284, 60);
    cTime = new QComboBox(Panel1);
    cTime->setGeometry(8, 6, 60, 21);
    cTime->addItems({QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120")});
    cTime->setCurrentIndex(0);
    (new QLabel(QStringLiteral("分置きに"), Panel1))->setGeometry(74, 6, 120, 21);
    cSkai = new QComboBox(Panel1);
    cSkai->setGeometry(8, 33, 60, 21);
    for (int i = 1; i <= 21; ++i)
        cSkai->addItem(QString::number(i));
    cSkai->setCurrentIndex(cSkai->count() - 1);
    (new QLabel(QStringLiteral("回の測定をする"), Panel1))->setGeometry(74, 33, 120, 21);

    Button1 = new QPushButton(QStringLiteral("タイマー測定ON"), this);
    Button1->setGeometry(8, 78, 100, 25);
    Button2 = new QPushButton(QStringLiteral("タイマー測定OFF"), this);
    Button2->setGeometry(112, 78, 100, 25);
    Button3 = new QPushButton(QStringLiteral("キャンセル"), this);
    Button3->setGeometry(216, 78, 76, 25);
    for (QPushButton* b : {Button1, Button2, Button3})
        b->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TimerDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TimerDialog::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TimerDialog::Button3Click);
}

void TimerDialog::offerFor(int lastResult)
{
    if (lastResult == TimerMeasurement::ResultOff) {
        Panel1->setEnabled(true);
        Button1->setEnabled(true);
        Button2->setEnabled(false);
    } else if (lastResult == TimerMeasurement::ResultOn) {
        Panel1->setEnabled(false);
        Button1->setEnabled(false);
        Button2->setEnabled(true);
    }
}

int TimerDialog::minutes() const
{
    return cTime->currentText().toInt();
}

int TimerDialog::runs() const
{
    return cSkai->currentText().toInt();
}

void TimerDialog::timerCommand(TimerMeasurement& timer)
{
    offerFor(timer.lastDialogResult());
    intTimerOnflg = TimerMeasurement::ResultOff;
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    exec();
    timer.dialogClosed(intTimerOnflg, minutes(), runs());
}

void TimerDialog::Button1Click()
{
    intTimerOnflg = TimerMeasurement::ResultOn;
    accept();
}

void TimerDialog::Button2Click()
{
    intTimerOnflg = TimerMeasurement::ResultOff;
    accept();
}

void TimerDialog::Button3Click()
{
    intTimerOnflg = TimerMeasurement::ResultCancel;
    QDialog::reject();
}

void TimerDialog::reject()
{
    Button3Click();
}
