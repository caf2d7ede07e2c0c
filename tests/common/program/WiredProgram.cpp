// Built into every test program that links the program: the tests run it wired as its
// start-up wires it, before any test builds a page.
#include "app/Wiring.h"

namespace {

const bool g_wired = (WireSubsystems(), true);

}  // namespace
