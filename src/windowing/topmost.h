#pragma once

class QWidget;

// Keeping a window above all others.
namespace topmost {

// How often a window is raised at most; asserting it more often changes nothing.
constexpr int kRaiseEveryMs = 250;

// Once, before the window is first shown: changing window flags later hides and re-shows it.
void prepare(QWidget *window);

// Puts the window above all others without moving or resizing it, and sends that to the
// windowing system at once. Cheap enough to call every few milliseconds: where the platform
// tells whether anything covers the window, nothing is sent while nothing does; elsewhere the
// raise goes out at most every kRaiseEveryMs.
void assertTopmost(QWidget *window);

} // namespace topmost
