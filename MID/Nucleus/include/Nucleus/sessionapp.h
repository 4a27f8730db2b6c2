#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

/// One instance of a session application: a call-trace rule file or a KPI definition file of
/// that name.
struct _SAppInstance {
  uint8_t enabled = 0;  ///< 1 when the instance runs unless the user says otherwise
  std::string name;
  std::string description;
  std::string dependencyApp;
  std::string dependencyInstance;
};

/// One application that a session can run over its frames ("APP_CT", "APP_KPI"), as the
/// application catalogue, the session document and the run dialogs hand it around. It owns its
/// instance records, and a copy copies them, so copies and the catalogue never share one.
struct _SSessionApp {
  std::string uniqueAppName;
  std::string dataModuleName;  ///< the processing library, "x.dll"
  std::string ioModuleName;    ///< filled only from a session document
  std::string guiModuleName;
  std::string appType;
  std::map<std::string, std::unique_ptr<_SAppInstance>> instances;  ///< by instance name
  std::map<std::string, std::string> texts;  ///< filled by no part of the kernel; copies carry it

  _SSessionApp() = default;
  _SSessionApp(const _SSessionApp& other)
      : uniqueAppName(other.uniqueAppName),
        dataModuleName(other.dataModuleName),
        ioModuleName(other.ioModuleName),
        guiModuleName(other.guiModuleName),
        appType(other.appType),
        texts(other.texts) {
    for (const auto& [name, instance] : other.instances)
      instances.emplace(name, instance ? std::make_unique<_SAppInstance>(*instance) : nullptr);
  }
  _SSessionApp& operator=(const _SSessionApp& other) {
    if (this != &other) *this = _SSessionApp(other);
    return *this;
  }
  _SSessionApp(_SSessionApp&&) = default;
  _SSessionApp& operator=(_SSessionApp&&) = default;
  ~_SSessionApp() = default;
};
