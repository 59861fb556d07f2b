#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>

class QLabel;
class QPushButton;

// "アイコンの説明": the history list's three icons, each beside what it means.
class IconLegendDialog : public QDialog
{
    Q_OBJECT

public:
    explicit IconLegendDialog(QWidget* parent = nullptr);

    // The icons are taken afresh from the list's image list (index 0 fastest, 1 normal,
    // 2 not measurable) each time the legend is shown.
    void setIcons(const QList<QIcon>& icons);
    // Modal, centred on `owner`.
    void showCentredOn(QWidget* owner);

    QList<QLabel*> iconLabels() const { return m_icons; }
    QList<QLabel*> textLabels() const { return m_texts; }
    QPushButton* closeButton() const { return m_close; }

private:
    QList<QLabel*> m_icons;
    QList<QLabel*> m_texts;
    QPushButton* m_close = nullptr;
};
