// The checkout's folder, for tests and benchmarks that read its files. It is linked in (see
// orvane_use_source_dir in CMakeLists.txt) rather than written on the compile line, so that a
// source compiles to the same object in every checkout and the compiler cache serves them all.
#pragma once

extern "C" const char* orvane_source_dir();

#define ORVANE_SOURCE_DIR (orvane_source_dir())
