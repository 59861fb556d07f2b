#pragma once

class QApplication;

// Drops application events numbered 0x0900, which the program never acts on.
void installMessageFilter(QApplication& app);
// Standard buttons ("はい", "いいえ", …) in Japanese.
void loadJapaneseButtonTexts(QApplication& app);
