# The notes folder backend's own parts (names, sketches, the trash, edits, the rendering) are tested directly.
set(KESTRIN_AREA_LIBS kestrin_notes_folder)
