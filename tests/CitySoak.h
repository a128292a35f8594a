#pragma once

//! The soak run of the city: imposter-soak --city [--buildings N] [--captures N].
/** The city of N buildings (default 400) built as the city program builds
it, on the real OpenGL driver, its camera flying back and forth in front of
the first row, sideways and towards it, 7500 units out at the start, never
nearer than 5000 to a building, until the managers have made at least N
captures (default 1000) in all. The virtual timer is stopped and advanced by
a fixed step a frame, so the path does not depend on the machine's speed.
Checked on every frame: OpenGL reports no error, and no building in view is
drawn as its mesh. Checked after the warm-up (the first pictures and the
first tenth of the retakes): neither resident memory nor the heap in use has
grown past the demo soak's bounds, and our own code has allocated nothing in
a frame. One summary line on stdout, one
line on stderr for each failed check; returns 0 only when all pass. argv[0]
is "--city". */
int runCitySoak(int argc, char** argv);
