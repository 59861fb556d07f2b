#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class TimerMeasurement;

// The timer dialog "タイマー測定": interval and runs per series, ON, OFF and cancel. Created once by the
// main window; it keeps its choices between openings.
class TimerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TimerDialog(QWidget* parent = nullptr);

    // The timer command: offers ON or OFF after the last result, shows the dialog modally centred on its
    // owner and hands the answer to `timer`.
    void timerCommand(TimerMeasurement& timer);

    // Enabled states for the dialog's last result: 0 offers ON, 1 offers OFF, 2 leaves them as they are.
    void offerFor(int lastResult);
    int minutes() const;
    int runs() const;

    // The dialog's last result (TimerMeasurement::DialogResult).
    int result() const { return m_result; }

public slots:
    // Esc and the window manager's close count as cancel, which changes nothing.
    void reject() override;

private:
    void buildWindow();
    void switchOnClicked();
    void switchOffClicked();
    void cancelClicked();

    int m_result = 0;
    QWidget* m_choices = nullptr;
    QComboBox* m_interval = nullptr;
    QComboBox* m_runs = nullptr;
    QPushButton* m_onButton = nullptr;
    QPushButton* m_offButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
