#pragma once

// Before the application object: on a Wayland desktop no client may place or raise its own
// window, and the remote must sit at the top right above the others. When the user has chosen
// no platform and an X display is at hand (XWayland), run on it; where it cannot be reached,
// Qt falls back to Wayland. Elsewhere this does nothing.
void chooseDisplayPlatform();
