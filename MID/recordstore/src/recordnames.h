#pragma once

#include <cstdint>
#include <string>

#include "recordstore/recordformat.h"

class SessionInterface;

/// Longest file name the record classes form.
constexpr size_t kMaxRecordFileName = 255;

/// The name of file `index` of the series `prefix` of `type`: "<dir>/CT/<prefix>%.8d.rcd" for call
/// tables, "<dir>/KPI/<prefix>%.8d.rcd" for KPI tables (creating that folder with its parents),
/// "<dir>/<prefix>%.8d.rcd" for the others, and "<prefix>%.8d.rcd" for the others when no
/// session folder is known. Empty when no name can be formed: a call or KPI table without a
/// session folder, a folder that cannot be made, a prefix that would leave the session folder
/// (it holds a '/'), or a name longer than kMaxRecordFileName.
std::string RecordFileName(_eAppRecordFileType type, SessionInterface* session, const std::string& prefix,
                           uint32_t index);
