#include "app/AppController.h"

#include "MainWindowFixture.h"

#include <QLabel>
#include <QStatusBar>

namespace {

using MainWindowLayoutTest = MainWindowFixture;

TEST_F(MainWindowLayoutTest, LastStatusPanelShowsItsTextsWhole)
{
    QLabel* panel = child<QLabel>(*window, "runStatus");
    for (const QString& text : {QStringLiteral("測定先チェック中．．．"), AppController::kMessageWaitingForDataFolder.toString()}) {
        SCOPED_TRACE(text.toStdString());
        window->setRunStateText(text);
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(text));
        EXPECT_LE(panel->geometry().right(), child<QStatusBar>(*window, "statusBar")->contentsRect().right());
    }
}

// A 10 Gbit/s line (and more) shows figures with 13 digits before the point.
TEST_F(MainWindowLayoutTest, LongFiguresFitBesideTheirCaptions)
{
    ResultFigures figures;
    figures.elapsedText = QStringLiteral("9,999,999,999.999 秒");
    figures.bytesPerSecondText = QStringLiteral("1,250,000,000,000.000 Byte/s");
    figures.bpsText = QStringLiteral("9,999,999,999,999.999 bps");
    window->showResult(figures);
    const std::pair<const char*, const char*> rows[] = {
        {"elapsedCaption", "elapsedLabel"}, {"bytesPerSecondCaption", "bytesPerSecondLabel"}, {"bpsCaption", "bpsLabel"}};
    for (const auto& [captionName, figureName] : rows) {
        SCOPED_TRACE(figureName);
        QLabel* caption = child<QLabel>(*window, captionName);
        QLabel* figure = child<QLabel>(*window, figureName);
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text())) << "caption whole";
        EXPECT_FALSE(caption->geometry().intersects(figure->geometry()));
        EXPECT_GE(figure->contentsRect().width(), figure->fontMetrics().horizontalAdvance(figure->text()));
        EXPECT_TRUE(figure->parentWidget()->contentsRect().contains(figure->geometry()));
    }
    // Ordinary figures keep the window's size.
    figures.bpsText = QStringLiteral("80,000,000.000 bps");
    window->showResult(figures);
    EXPECT_EQ(child<QLabel>(*window, "bpsLabel")->font().pixelSize(), 12);
}

} // namespace
