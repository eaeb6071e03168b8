// COM start-up and allocation, as <objbase.h> declares them on Windows; the
// stand-in keeps them in <windows.h>.
#pragma once

#include <windows.h>
