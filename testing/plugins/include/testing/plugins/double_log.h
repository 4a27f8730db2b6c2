#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"

class CJEXMessage;

/// What the plug-in doubles (libsieve.so, libcorrelator.so, libmetrics.so of the tests) were asked,
/// and the failures they act out on request. The doubles and the tests share this library, so a
/// test reads the calls of every double in the order they came, from whatever thread they came.
namespace plugin_doubles {

/// Appends one line to the log ("<double> <operation> <arguments>").
TALVEX_EXPORT void Record(const std::string& line);
/// The lines recorded since the last Take or Reset, oldest first; the log is emptied.
TALVEX_EXPORT std::vector<std::string> Take();

/// The factory export of that name gives NULL from now on.
TALVEX_EXPORT void FailFactory(const std::string& exportName);
/// Whether FailFactory was asked for that export.
TALVEX_EXPORT bool FactoryFails(const char* exportName);
/// An instance of that name (a call-trace or KPI definition) does not load from now on.
TALVEX_EXPORT void FailInstance(const std::string& instanceName);
/// Whether FailInstance was asked for that name.
TALVEX_EXPORT bool InstanceFails(const std::string& instanceName);

/// Empties the log and forgets every failure request.
TALVEX_EXPORT void Reset();

/// The arguments of a pipeline message as the doubles log them: "kind=<k> frame=<number or ->
/// decoded=<yes|no> fourth=<yes|no>".
TALVEX_EXPORT std::string DescribeMessage(CJEXMessage* msg);

}  // namespace plugin_doubles
