#pragma once

class QWidget;

// Keeping a window above all others.
namespace topmost {

// How often a window is raised at most; asserting it more often changes nothing.
constexpr int kRaiseEveryMs = 250;

// Once, before the window is first shown: changing window flags later hides and re-shows it.
void prepare(QWidget *window);

// Puts the window above all others without moving or resizing it. Cheap enough to call every
// few milliseconds: on X11 the raise is sent at most a few times a second.
void assertTopmost(QWidget *window);

} // namespace topmost
