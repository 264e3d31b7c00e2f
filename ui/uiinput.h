// The per-frame input polls of the user interface.
#pragma once

#include "ui/joystick.h"
#include "ui/mouse.h"
