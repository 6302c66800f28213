# Captures reach the desktop through the platform layers: pictures, the X11
# global shortcut and front window, and the microphone.
target_link_libraries(kestrin_app PUBLIC kestrin_imaging kestrin_hotkey kestrin_frontwindow kestrin_audio)
