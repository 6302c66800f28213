# Captures reach the desktop through the platform layers: pictures, the X11
# global shortcut and front window, and the running instance that a later
# launch's capture request reaches. The microphone is the recording module,
# loaded on the first recording.
target_link_libraries(kestrin_app PUBLIC kestrin_imaging kestrin_hotkey kestrin_frontwindow kestrin_instance)
add_dependencies(kestrin_app kestrin-audio kestrin-audio-inputs)
