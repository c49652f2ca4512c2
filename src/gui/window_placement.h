#pragma once

class QWidget;

// Centres a window on the primary screen's free area, its frame included: at once by its client
// size, and again when the window manager's frame is first known, unless it was moved meanwhile.
void CentreOnScreen(QWidget* Window);
