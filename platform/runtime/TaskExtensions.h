#pragma once

// The task helpers live in Tasks.h (namespace Tasks); this name is kept for code that looks for them here.
#include "platform/runtime/Tasks.h"
