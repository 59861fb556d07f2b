#pragma once

class AppSession;
class QApplication;
class MainWindow;

// Drops application events numbered 0x0900, which the program never acts on.
void installMessageFilter(QApplication& app);
// Standard buttons ("はい", "いいえ", …) in Japanese.
void loadJapaneseButtonTexts(QApplication& app);
// Fills the window from the loaded session: URL box, personal URLs, targets, history, best; and saves the
// settings when it closes.
void FormCreate(MainWindow& window, AppSession& session);
// Shows, restores, raises and activates the window (a second start asked for it).
void bringToFront(MainWindow& window);
