#pragma once

#include "platform/winmsg.h"

/// Numbers of the window messages the kernel sends to the GUI, and their fixed payload values.
constexpr UINT WM_REFRESH_VIEW = 6025;       ///< send; wParam 0, lParam 0: a stack was replaced
constexpr UINT WM_OPEN_CHILD_FRAME = 6027;   ///< send; lParam: NUL-terminated module name
constexpr UINT WM_PROBE_STATISTICS = 6031;   ///< post; wParam: port id << 8 | code << 16
constexpr UINT WM_PIPELINE_PROGRESS = 6033;  ///< post; lParam 100: a stopped pipeline has ended
constexpr UINT WM_APP_ENGINE_READY = 6034;   ///< send; wParam 101 call engine, 100 KPI engine
constexpr UINT WM_BACKEND_MESSAGE = 13024;   ///< post; wParam 1, 2 or 3 (start, progress, end)

constexpr WPARAM BACKEND_RUN_STARTED = 1;  ///< lParam: total frames of the trace
constexpr WPARAM BACKEND_PROGRESS = 2;     ///< lParam: frames handed on so far, or 100 at the end
constexpr WPARAM BACKEND_RUN_ENDED = 3;    ///< lParam: 0

constexpr WPARAM APP_ENGINE_KPI = 100;
constexpr WPARAM APP_ENGINE_CALL = 101;

constexpr int PROBE_STAT_BIT_RATE = 1;     ///< lParam: a float's bit pattern, megabits per second
constexpr int PROBE_STAT_PACKET_RATE = 2;  ///< lParam: packets per second

/// The module the KPI engine's view lives in, named by WM_OPEN_CHILD_FRAME.
inline constexpr const char KPI_VIEW_MODULE[] = "lumenetpanel.dll";

/// wParam of WM_PROBE_STATISTICS: bits 8-15 the port's internal id, bits 16-31 the code.
constexpr WPARAM ProbeStatisticsWParam(unsigned portInternalId, int code) {
  return WPARAM((portInternalId & 0xFF) << 8) | (WPARAM(code & 0xFFFF) << 16);
}
