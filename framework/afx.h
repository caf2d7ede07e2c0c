// The class-library layer in one include.
#pragma once

#include "framework/KvString.h"
#include "framework/Object.h"
#include "framework/Types.h"
#include "framework/Gdi.h"
#include "framework/Thread.h"
#include "framework/Wnd.h"
#include "framework/Dialog.h"
#include "framework/Controls.h"
#include "framework/PropertySheet.h"
#include "framework/File.h"
#include "framework/App.h"
