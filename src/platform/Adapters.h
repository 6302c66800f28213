// What the lower layers ask of the layers above them, installed where a
// program starts (its main, and every test program's): whether a model key is
// stored and a search to count (the store), the secret test for addresses
// (the link reader), the desktop's autostart folder (open at login) and the
// reminders folder. Call it once the application object exists.
#pragma once

namespace kestrin {

void installAdapters();

} // namespace kestrin
