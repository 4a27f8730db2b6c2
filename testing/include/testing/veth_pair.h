#pragma once

#include <functional>
#include <string>

namespace testing_support {

/// A veth pair for live capture tests: the near end in this process's network namespace, the far
/// end in a network namespace of its own, both up, without addresses and with IPv6 disabled
/// before they went up, so that the pair carries only the frames a test sends. Made with
/// iproute2's ip; removed with the namespace when the object goes. Making one needs the rights
/// to make a network namespace (root, or CAP_SYS_ADMIN with CAP_NET_ADMIN).
class VethPair {
 public:
  /// Makes the pair; when that fails, Ready() is false and Problem() says why, naming the
  /// missing right where that is the reason, and nothing is left behind.
  VethPair();
  /// Removes the namespace and with it both ends.
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  bool Ready() const { return m_ready; }
  const std::string& Problem() const { return m_problem; }
  /// The end in this process's namespace.
  const std::string& NearName() const { return m_near; }
  /// The end inside the namespace.
  const std::string& FarName() const { return m_far; }

  /// Runs work on a thread that has entered the pair's namespace and waits for it; false, with
  /// work not run, when the namespace cannot be entered.
  bool RunInNamespace(const std::function<void()>& work) const;

 private:
  bool Make();
  void Remove();

  std::string m_namespace;
  std::string m_near;
  std::string m_far;
  bool m_namespaceMade = false;
  bool m_ready = false;
  std::string m_problem;
};

}  // namespace testing_support
