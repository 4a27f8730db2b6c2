/*
 * Turns a capture file into session-trace frames with libpcap and gets tshark's reading of such a
 * file as text. TsharkFields and TsharkPdml both go through RunTshark, which finds the program,
 * starts it without a shell and collects its whole output; they then split that output line by
 * line. Failures come back as empty results or a false ok, so a caller has to check for them
 * before it compares anything.
 */
#include "capture_frames.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "Nucleus/frame.h"
#include "platform/byteorder.h"

extern char** environ;

namespace capture_frames {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> ReadEthernetFrames(const fs::path& file) {
  std::vector<std::vector<uint8_t>> frames;
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(file.c_str(), error);
  if (p == nullptr) return frames;
  if (pcap_datalink(p) == DLT_EN10MB) {
    pcap_pkthdr* hdr = nullptr;
    const u_char* data = nullptr;
    // The loop ends at the end of the file and at a read error alike, so frames ahead of a damaged
    // record are kept.
    while (pcap_next_ex(p, &hdr, &data) == 1) {
      // A 40-byte header goes before the captured bytes, so 60 captured bytes make a frame of 100.
      // Header bytes not written below stay 0, and the fields are written little-endian at fixed
      // offsets that must agree with _SFrame.
      std::vector<uint8_t> f(40 + hdr->caplen, 0);
      byteorder::WriteLE32(f.data(), _SFrame::LengthFor(hdr->caplen));
      byteorder::WriteLE64(f.data() + 6, frames.size());
      byteorder::WriteLE32(f.data() + 14, uint32_t(hdr->ts.tv_sec));
      byteorder::WriteLE32(f.data() + 18, uint32_t(hdr->ts.tv_usec));
      byteorder::WriteLE16(f.data() + 34, 0xFFFF);
      byteorder::WriteLE32(f.data() + 36, hdr->caplen);
      // The bytes are copied because libpcap may reuse its packet buffer on the next read.
      std::copy(data, data + hdr->caplen, f.begin() + 40);
      frames.push_back(std::move(f));
    }
  }
  pcap_close(p);
  return frames;
}

fs::path Tshark() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path candidate = fs::path(dir) / "tshark";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TsharkRun RunTshark(const std::vector<std::string>& arguments) {
  TsharkRun run;
  const fs::path tshark = Tshark();
  if (tshark.empty()) return run;
  int out[2];
  // Both ends close on exec; the child's standard output is a copy that stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{tshark.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the program is
  // started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tshark.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before it reads. While that end is open, read would
  // not report the end of the output and the loop below would hang.
  close(out[1]);
  if (spawned == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, size_t(n));
  }
  // The output is drained before the wait: a child that fills the pipe blocks until someone reads,
  // and would not exit if the parent were already waiting for it.
  close(out[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid) run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::vector<std::vector<std::string>> TsharkFields(const fs::path& file,
                                                   const std::vector<std::string>& fields) {
  std::vector<std::string> args{"-n",          "-r", file.string(),  "-T", "fields",      "-E",
                                "separator=|", "-E", "occurrence=a", "-E", "aggregator=,"};
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  std::vector<std::vector<std::string>> rows;
  TsharkRun run = RunTshark(args);
  if (!run.ok) return rows;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    size_t start = 0;
    // Empty fields keep their place, so columns stay aligned with the requested fields: "a||b"
    // gives "a", "" and "b".
    for (;;) {
      const size_t bar = line.find('|', start);
      row.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// The value of attribute name of one PDML element line; empty when it has none.
std::string Attribute(const std::string& line, const std::string& name) {
  // The leading space makes the name match as a whole: a search for name must not stop at the end
  // of showname.
  const std::string key = " " + name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  const size_t end = line.find('"', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::vector<std::vector<PdmlField>> TsharkPdml(const fs::path& file) {
  std::vector<std::vector<PdmlField>> packets;
  TsharkRun run = RunTshark({"-n", "-r", file.string(), "-T", "pdml"});
  if (!run.ok) return packets;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (line.compare(first, 8, "<packet>") == 0) {
      packets.emplace_back();
      continue;
    }
    // Elements ahead of the first packet have no list to go to and are skipped, as are closing
    // tags and other elements.
    if (packets.empty() || (line.compare(first, 7, "<field ") != 0 && line.compare(first, 7, "<proto ") != 0))
      continue;
    PdmlField f;
    f.name = Attribute(line, "name");
    // A missing attribute comes back as an empty text, which strtoul turns into 0.
    f.pos = uint32_t(std::strtoul(Attribute(line, "pos").c_str(), nullptr, 10));
    f.size = uint32_t(std::strtoul(Attribute(line, "size").c_str(), nullptr, 10));
    f.show = Attribute(line, "show");
    packets.back().push_back(std::move(f));
  }
  return packets;
}

}  // namespace capture_frames
