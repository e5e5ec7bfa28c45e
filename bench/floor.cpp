// The C++ floor: the C floor's two writes and one read in a C++ program,
// which loads the shared libstdc++ and libgcc as the .deb's program does.
// <iostream> sets up the standard streams before main, as libstdc++ 13 and
// later does by itself in every program it is loaded into.
#include <iostream>

#include "floor.c"
