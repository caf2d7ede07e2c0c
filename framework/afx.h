// The class-library layer in one include.
#pragma once

#include "framework/KvString.h"
#include "framework/Object.h"
#include "framework/Thread.h"
#include "framework/Wnd.h"
#include "framework/App.h"
