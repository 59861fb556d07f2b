/*
 * Checks that main window labels are wide enough to show their texts whole. Each check compares a
 * label's contents width with the font's horizontal advance for its text. Each test also checks
 * that a label stays inside its parent or the status bar and clear of the caption beside it. Texts
 * come from long status messages, hand-made figures with 13 digits before the point, and figures
 * computed for a 100 Gbit/s transfer.
 */
#include "app/AppController.h"
#include "measure/ResultFigures.h"

#include "MainWindowFixture.h"

#include <QLabel>
#include <QStatusBar>

namespace {

using MainWindowLayoutTest = MainWindowFixture;

TEST_F(MainWindowLayoutTest, LastStatusPanelShowsItsTextsWhole)
{
    QLabel* panel = child<QLabel>(*window, "runStatus");
    // The two texts set on the last status panel: a checking message and the
    // waiting-for-data-folder message.
    for (const QString& text : {QStringLiteral("測定先チェック中．．．"), AppController::kMessageWaitingForDataFolder.toString()}) {
        SCOPED_TRACE(text.toStdString());
        window->setRunStateText(text);
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(text));
        // The panel's right edge may not pass the status bar's contents, or the end of the text
        // would be cut off.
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
        // Caption and figure may not overlap, even when the figure is at its longest.
        EXPECT_FALSE(caption->geometry().intersects(figure->geometry()));
        EXPECT_GE(figure->contentsRect().width(), figure->fontMetrics().horizontalAdvance(figure->text()));
        // The figure must lie wholly inside its parent's contents rect, not only be wide enough.
        EXPECT_TRUE(figure->parentWidget()->contentsRect().contains(figure->geometry()));
    }
    // Ordinary figures keep the window's size.
    figures.bpsText = QStringLiteral("80,000,000.000 bps");
    window->showResult(figures);
    // After a long figure has been shown, a short one is drawn at the ordinary 12 pixel size
    // again.
    EXPECT_EQ(child<QLabel>(*window, "bpsLabel")->font().pixelSize(), 12);
}

// A 100 Gbit/s line: every result figure, the personal best and the captions beside them are shown whole.
TEST_F(MainWindowLayoutTest, FiguresOf100GbitsAreNotClipped)
{
    CompletionInput input;
    input.elapsedMs = 1000.0;
    // 12,500,000,000 bytes in 1000 ms gives 12,500,000,000 bytes per second, which times 8 is
    // 100,000,000,000 bit/s, that is 100 Gbit/s.
    input.announcedSize = input.receivedSize = input.sizeBefore = input.sizeAfter = 12'500'000'000;
    input.url = QStringLiteral("http://127.0.0.1:9/ksts/nnn28.jpg");
    input.dateText = QStringLiteral("2026/12/12 (土) 22:19:41");
    const ResultFigures figures = computeResultFigures(input);
    // Guards the premise: if the computed figure were different, the layout checks below would not
    // be testing 100 Gbit/s texts.
    ASSERT_TRUE(figures.bytesPerSecondText.contains(u"12,500,000,000.000")) << figures.bytesPerSecondText.toStdString();
    window->showMeasurementDate(input.dateText);
    window->showResult(figures);
    PersonalBest best;
    best.dateText = input.dateText;
    // The personal best takes the same figures, so its labels carry the same long numbers.
    best.maxKbps = figures.kbps;
    best.maxMbps = figures.mbps;
    window->showPersonalBest(best);

    for (const char* name : {"sizeLabel", "dateLabel", "kbpsLabel", "mbpsLabel", "elapsedLabel", "bytesPerSecondLabel",
                             "bpsLabel", "bestDateLabel", "bestKbpsLabel", "bestMbpsLabel", "elapsedCaption",
                             "bytesPerSecondCaption", "bpsCaption"}) {
        SCOPED_TRACE(name);
        auto* shown = child<QLabel>(*window, name);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->text().isEmpty());
        // Every label must already hold text, and that text must fit within its contents width.
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->contentsRect().width())
            << shown->text().toStdString();
    }
    // Each caption must end strictly left of its figure's left edge.
    for (auto [caption, figure] : {std::pair{"bytesPerSecondCaption", "bytesPerSecondLabel"}, {"bpsCaption", "bpsLabel"}})
        EXPECT_LT(child<QLabel>(*window, caption)->geometry().right(), child<QLabel>(*window, figure)->geometry().left());
}

} // namespace
