/*
 * Makes two joined virtual Ethernet interfaces, the near end in the current network namespace and
 * the far end in a new one. The constructor calls Make and, if a step fails, Remove, leaving the
 * reason in m_problem. Links are set up through the ip command, while RunInNamespace lets a helper
 * thread work beside the far end.
 */
#include "testing/veth_pair.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

/// Runs ip with the arguments (no shell); 0 when it succeeded, else the exit status, with what it
/// printed in *output.
int RunIp(const std::vector<std::string>& args, std::string* output) {
  std::vector<char*> argv;
  std::string ip = "ip";
  argv.push_back(ip.data());
  // The argument array needs writable strings, and these copies must outlive the start of the
  // child.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // Errors share the pipe with normal output, so the reason ip prints can end up in m_problem.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    if (output) *output = std::string("cannot run ip (iproute2): ") + std::strerror(spawned);
    return -1;
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Writes "1" to the interface's disable_ipv6 switch of the calling thread's namespace; true
/// also where the kernel has no IPv6.
bool DisableIpv6(const std::string& interface) {
  const std::string path = "/proc/sys/net/ipv6/conf/" + interface + "/disable_ipv6";
  if (access("/proc/sys/net/ipv6", F_OK) != 0) return true;
  std::ofstream out(path);
  out << "1\n";
  // The write reaches the kernel only at the flush, so the stream's state means nothing before it.
  out.flush();
  return bool(out);
}

bool IsUp(const std::string& interface) {
  std::ifstream in("/sys/class/net/" + interface + "/operstate");
  std::string state;
  in >> state;
  // A missing interface leaves the text empty and counts as not up.
  return state == "up";
}

}  // namespace

VethPair::VethPair() {
  // The process number keeps test programs running at the same time apart, but a process can hold
  // only one pair at a time. Linux allows 15 characters for an interface name; a seven-digit
  // number gives 11.
  const std::string id = std::to_string(getpid());
  m_namespace = "talvex-live-" + id;
  m_near = "tvx" + id + "a";
  m_far = "tvx" + id + "b";
  m_ready = Make();
  if (!m_ready) Remove();
}

VethPair::~VethPair() { Remove(); }

bool VethPair::Make() {
  std::string output;
  if (RunIp({"netns", "add", m_namespace}, &output) != 0) {
    m_problem = "cannot make a network namespace (needs root, or CAP_SYS_ADMIN and CAP_NET_ADMIN): " + output;
    return false;
  }
  // Set at once, so that Remove cleans up after a later failure. When the add itself fails it
  // stays false, and a namespace that already had this name is left alone.
  m_namespaceMade = true;
  if (RunIp({"link", "add", m_near, "type", "veth", "peer", "name", m_far, "netns", m_namespace}, &output) !=
      0) {
    m_problem = "cannot make a veth pair (needs CAP_NET_ADMIN): " + output;
    return false;
  }
  bool farQuiet = false;
  // This comes before the links go up, since IPv6 would send packets of its own. RunInNamespace
  // only tells whether the thread got in; farQuiet tells whether the write worked.
  if (!DisableIpv6(m_near) || !RunInNamespace([&] { farQuiet = DisableIpv6(m_far); }) || !farQuiet) {
    m_problem = "cannot disable IPv6 on the pair";
    return false;
  }
  if (RunIp({"link", "set", m_near, "up"}, &output) != 0 ||
      RunIp({"-n", m_namespace, "link", "set", m_far, "up"}, &output) != 0) {
    m_problem = "cannot set the pair up: " + output;
    return false;
  }
  // Waits at most 200 times 10 ms, about two seconds, because the state can lag behind the
  // command.
  for (int i = 0; i < 200 && !IsUp(m_near); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!IsUp(m_near)) {
    m_problem = "the pair did not come up";
    return false;
  }
  return true;
}

// Does nothing without a namespace of its own, so it may be called repeatedly.
void VethPair::Remove() {
  // Deleting the namespace destroys the far end, and a veth end takes its peer with it.
  if (m_namespaceMade) RunIp({"netns", "delete", m_namespace}, nullptr);
  m_namespaceMade = false;
  m_ready = false;
}

// Joins the thread before returning, so work may use the caller's locals by reference. It must not
// throw, because an exception leaving a thread's function ends the process.
bool VethPair::RunInNamespace(const std::function<void()>& work) const {
  bool entered = false;
  std::thread thread([&] {
    const int fd = open(("/run/netns/" + m_namespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Only this thread moves; it ends when the work is done.
    entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (entered) work();
  });
  thread.join();
  return entered;
}

}  // namespace testing_support
