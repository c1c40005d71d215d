#pragma once

namespace padloom {

/// What the windowing system under Qt allows, decided once Qt has chosen its platform: on
/// Wayland no program moves the pointer, sets a whole window's opacity or places its own
/// windows, and the X server is not ours to talk to. main thread only
namespace WindowPlatform {

/// Before the application object exists: in a Wayland session Qt runs natively on Wayland
/// (falling back to X11 through XWayland when its Wayland plugin is missing), unless the
/// user has chosen a platform with QT_QPA_PLATFORM.
void preferNative();
/// Whether the windows are Wayland surfaces.
bool wayland();
/// Whether the windows are X11 windows (the hot key grab and focus hand-back need them).
bool x11();
/// Whether a window can be made translucent as a whole.
bool windowOpacity();
/// Whether the program may move the pointer.
bool movesPointer();

} // namespace WindowPlatform

} // namespace padloom
