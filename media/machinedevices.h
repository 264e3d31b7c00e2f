// Every device-side service the machine layer calls (media, drives, monitor),
// for the one file that wires them together. The user interface is reached
// through core/uihooks.h.
#pragma once

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "media/attach.h"
#include "media/autostart.h"
#include "media/datasette.h"
#include "media/diskimage.h"
#include "media/fsdevice.h"
#include "media/ieee488.h"
#include "media/printer.h"
#include "media/serial.h"
#include "media/tape.h"
#include "media/vdrive.h"
#include "monitor/monitor.h"
