# Captures reach the desktop through the platform layers: pictures, the X11
# global shortcut and front window, the microphone, and the running instance
# that a later launch's capture request reaches.
target_link_libraries(kestrin_app PUBLIC kestrin_imaging kestrin_hotkey kestrin_frontwindow kestrin_audio
                                         kestrin_instance)
