#pragma once

class QMainWindow;
class QToolBar;
class QWidget;

// A window's bar over its body, in a main-window frame: there the bar's overflow unfolds in place
// and shows every button of a window too narrow for them. A bar on its own offers only plain
// actions in its overflow, so a button added as a widget (a drop-down, a check box, an edit box)
// would be out of reach. The frame is a plain child widget for the caller's layout; it has no menu
// to hide the bar, and the bar cannot be moved.
QMainWindow* marcoDeBarra(QToolBar* barra, QWidget* cuerpo, QWidget* padre);
