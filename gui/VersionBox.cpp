#include "gui/VersionBox.h"

#include "gui/MessageBox.h"
#include "gui/WindowFont.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every label made here can be selected with the mouse, so the user can copy the shown values.
QLabel* label(const QString& text, QWidget* parent, const QString& objectName = {})
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(objectName);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return shown;
}

} // namespace

VersionBox::VersionBox(const VersionInfo::Table& table, const Options& options, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(options.caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(windowFont());

    // Read in the order the fields appear: after a failure the rest stays empty.
    const QString productName = read(table, VersionInfo::ProductName);
    const QString productVersion = read(table, VersionInfo::ProductVersion);
    const QString fileVersion = read(table, VersionInfo::FileVersion);
    const QString description = read(table, VersionInfo::FileDescription);
    const QString copyright = read(table, VersionInfo::LegalCopyright);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    // When the application has no window icon, a standard computer icon is used, so the icon label
    // always gets a pixmap.
    const QIcon appIcon = qApp->windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : qApp->windowIcon();
    icon->setPixmap(appIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Product name in 12-pixel bold.
    QFont bold = windowFont(12, true);
    QLabel* name = label(productName, this, QStringLiteral("productName"));
    name->setFont(bold);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(4);
    // Captions go in column 0, aligned to the top, so they sit beside the first line of a wrapped
    // description.
    const auto addRow = [&](int row, const QString& caption, QLabel* value) {
        fields->addWidget(label(caption, this), row, 0, Qt::AlignTop);
        fields->addWidget(value, row, 1);
    };
    addRow(0, QStringLiteral("製品ﾊﾞｰｼﾞｮﾝ :"), label(productVersion, this, QStringLiteral("productVersion")));
    addRow(1, QStringLiteral("ﾌﾟﾛｸﾞﾗﾑID       :"),
           label(VersionInfo::programId(options.programPath), this, QStringLiteral("programId")));
    addRow(2, QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ ﾊﾞｰｼﾞｮﾝ :"), label(fileVersion, this, QStringLiteral("fileVersion")));
    QLabel* descriptionLabel = label(description, this, QStringLiteral("description"));
    descriptionLabel->setWordWrap(true);
    // Up to three lines of description.
    descriptionLabel->setMaximumHeight(descriptionLabel->fontMetrics().lineSpacing() * 3);
    addRow(3, QStringLiteral("説明："), descriptionLabel);
    // Column 1 takes all the spare width.
    fields->setColumnStretch(1, 1);

    auto* identity = new QVBoxLayout;
    identity->addWidget(name);
    identity->addLayout(fields);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addLayout(identity, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    QLabel* legal = label(options.legalText, this, QStringLiteral("legalText"));
    legal->setWordWrap(true);

    QLabel* copyrightLabel = label(copyright, this, QStringLiteral("copyright"));
    copyrightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    copyrightLabel->setVisible(!copyright.isEmpty());

    auto* linkCaption = new QLabel(QStringLiteral("HP:"), this);
    linkCaption->setObjectName(QStringLiteral("linkCaption"));
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("link"));
    const QString url = options.url.trimmed();
    // The URL is HTML-escaped both in the href and in the shown text, so an '&' or '<' in it
    // cannot break the markup; for example, "a&b" becomes "a&amp;b".
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped()));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    link->setCursor(Qt::PointingHandCursor);
    // The check comes after trimming, so a URL of only spaces counts as blank and hides both the
    // caption and the link.
    const bool hasLink = !url.isEmpty();
    linkCaption->setVisible(hasLink);
    link->setVisible(hasLink);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(linkCaption);
    bottom->addWidget(link);
    bottom->addStretch(1);
    bottom->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addWidget(legal);
    layout->addWidget(copyrightLabel);
    layout->addLayout(bottom);
    // Wide enough for each sentence of the disclaimer on a line of its own.
    int legalWidth = 0;
    // Each '\n'-separated line is measured. For example, if the text is "Short.\nA much longer
    // sentence.", the second line sets the width, plus a 4-pixel margin.
    for (const QString& sentence : options.legalText.split(QLatin1Char('\n')))
        legalWidth = std::max(legalWidth, legal->fontMetrics().horizontalAdvance(sentence));
    legal->setMinimumWidth(legalWidth + 4);
    // SetFixedSize makes the dialog take the layout's size hint and prevents resizing.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString VersionBox::read(const VersionInfo::Table& table, int index)
{
    // After one failure, later fields are not read and come back empty, so only the first error is
    // kept.
    if (m_readError)
        return {};
    Result<QString> value = VersionInfo::read(table, index);
    if (!value) {
        m_readError = value.error();
        return {};
    }
    return *value;
}

void VersionBox::showFor(QWidget* parent, QWidget* centredOn)
{
    Options options;
    options.legalText = VersionInfo::disclaimer();
    options.programPath = QCoreApplication::applicationFilePath();
    VersionBox box(VersionInfo::compiledTable(), options, parent);
    // The box still opens after the error, showing the fields read before the failure.
    if (box.readError())
        MessageBox::error(parent, box.readError()->text());
    // Centring falls back to `parent`; with neither, the window system places the box.
    if (!centredOn)
        centredOn = parent;
    if (centredOn) {
        // adjustSize() comes first, so rect() has the final size that the centring uses.
        box.adjustSize();
        // window() lets a child widget passed as `centredOn` still centre the box on its top-level
        // window.
        box.move(centredOn->window()->geometry().center() - box.rect().center());
    }
    box.exec();
}
