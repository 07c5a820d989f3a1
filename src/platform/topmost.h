#pragma once

class QWidget;

// Keeping a window above all others.
namespace topmost {

// Once, before the window is first shown: changing window flags later hides and re-shows it.
void prepare(QWidget *window);

// Puts the window above all others without moving or resizing it. Cheap enough to call every
// few milliseconds: on X11 the raise is sent at most a few times a second.
void assertTopmost(QWidget *window);

} // namespace topmost
