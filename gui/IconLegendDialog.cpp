/*
 * Builds a fixed-size modal legend of three rows, each a 16×16 icon label beside its caption, with
 * a default close button that accepts the dialog. setIcons fills the icon labels from an image
 * list through kRowIcon, and showCentredOn sizes, centres and runs the dialog, so the icons appear
 * only if setIcons was called before it.
 */
#include "gui/IconLegendDialog.h"

#include "gui/WindowFont.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Rows in the legend's order, by image-list index.
constexpr int kRowIcon[] = {1, 0, 2};
// Captions in row order, matching kRowIcon: the first row shows image-list icon 1, the second icon
// 0, the third icon 2.
const QString kRowText[] = {QStringLiteral("通常のアイコン"), QStringLiteral("最速のアイコン"),
                            QStringLiteral("測定不能のアイコン(投稿不可)")};

} // namespace

IconLegendDialog::IconLegendDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("アイコンの説明"));
    setFont(windowFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(12);
    for (int row = 0; row < 3; ++row) {
        auto* icon = new QLabel(this);
        icon->setFixedSize(16, 16);
        auto* text = new QLabel(kRowText[row], this);
        layout->addWidget(icon, row, 0);
        layout->addWidget(text, row, 1);
        m_icons << icon;
        m_texts << text;
    }
    m_close = new QPushButton(QStringLiteral("閉じる"), this);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_close, 3, 0, 1, 2, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void IconLegendDialog::setIcons(const QList<QIcon>& icons)
{
    for (int row = 0; row < 3; ++row) {
        const int index = kRowIcon[row];
        // An index past the end of the given list clears that row instead of reading out of range;
        // a list of two icons leaves the third row (index 2) blank.
        m_icons[row]->setPixmap(index < icons.size() ? icons.at(index).pixmap(16, 16) : QPixmap());
    }
}

void IconLegendDialog::showCentredOn(QWidget* owner)
{
    // adjustSize comes first so that rect() has its final fixed size when the dialog is centred on
    // the owner's frame.
    adjustSize();
    if (owner)
        move(owner->frameGeometry().center() - rect().center());
    exec();
}
