#pragma once

#include "app/VersionInfo.h"

#include <QDialog>

#include <optional>

class QLabel;

// The "ﾊﾞｰｼﾞｮﾝ情報" box: the program's name, versions and ID from a version table, the legal text
// and an optional home-page link. Built afresh for every showing.
class VersionBox : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        QString caption = QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報");
        QString legalText;  // the disclaimer
        QString url;        // hidden when blank
        QString programPath;
    };

    // Fills the fields from `table`; a failed read leaves that field and the rest empty and is kept
    // in readError().
    VersionBox(const VersionInfo::Table& table, const Options& options, QWidget* parent = nullptr);

    const std::optional<Error>& readError() const { return m_readError; }

    // What both windows do: the compiled table, this program's file, the disclaimer, no link; modal
    // over `parent`, centred on `centredOn` (the main window, whichever window opened it), else on
    // `parent`. A failed read is shown as an error before the box.
    static void showFor(QWidget* parent, QWidget* centredOn = nullptr);

private:
    QString read(const VersionInfo::Table& table, int index);

    std::optional<Error> m_readError;
};
