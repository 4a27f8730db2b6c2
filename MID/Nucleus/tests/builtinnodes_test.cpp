// The display-filter chain (read, decode, the sieve double's filter node, write) and the write
// node on its own: the result file lists exactly the frames that reached the write node.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/sessionmanager.h"
#include "Nucleus/winmessages.h"
#include "memory_trace.h"
#include "platform/dynlib.h"
#include "sieve/jexfilter.h"
#include "testing/fake_session.h"
#include "testing/gtest/xml_environment.h"
#include "testing/install_dirs.h"
#include "testing/notice_capture.h"
#include "testing/protocols/default_stack.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A session whose result files are numbered files of a folder; CreateResFile fails for a folder
// that is not there.
class Session final : public testing_support::FakeSession {
 public:
  int CreateResFile(std::string& name, const std::string& extension, int guiType) override {
    created.push_back(extension + " " + std::to_string(guiType));
    name = resultDir + "/result_" + std::to_string(created.size()) + extension;
    return 0;
  }
  IJex_Filter* GetFilter() override { return filter; }
  std::string resultDir;
  std::vector<std::string> created;  // extension and GUI type of each file asked for
  IJex_Filter* filter = nullptr;
};

// The frame numbers a result file lists after its 32-byte header.
std::vector<uint64_t> Listed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<uint64_t> numbers;
  if (bytes.size() < 32) return numbers;
  for (size_t at = 32; at + 8 <= bytes.size(); at += 8) {
    uint64_t n = 0;
    for (int b = 7; b >= 0; --b) n = n << 8 | bytes[at + b];
    numbers.push_back(n);
  }
  return numbers;
}

class Loader : public CSessionManager {
 public:
  explicit Loader(CDirManager* dirs) : CSessionManager(dirs) { SetLibraryDirForTests(PLUGIN_DOUBLES_DIR); }
};

TEST(BuiltInNodes, TheDisplayFilterChainListsExactlyTheFramesThatPassed) {
  testing_support::TempDir dir;
  testing_support::DefaultStackTree tree(dir.path() / "tree");
  ASSERT_TRUE(tree.Ok());
  ASSERT_NE(tree.Stack(), nullptr);
  testing_support::DirsAt dirs{dir.withSlash() + "bin/libdissector.so"};
  Loader loader(&dirs);
  HINSTANCE sieve = loader.LoadJexLibrary("sieve.dll");
  ASSERT_NE(sieve, nullptr);
  using FilterFactory = IJex_Filter* (*)();
  using NodeFactory = IDataProcessorNode* (*)();
  IJex_Filter* filter = reinterpret_cast<FilterFactory>(dynlib::FindExport(sieve, SIEVE_FILTER_FACTORY))();
  auto makeFilterNode = reinterpret_cast<NodeFactory>(dynlib::FindExport(sieve, SIEVE_NODE_FACTORY));
  ASSERT_TRUE(filter && makeFilterNode);

  // Packets that the filter set (no filter enabled) stops, and text frames, which pass untested.
  MemoryTrace trace;
  std::vector<uint64_t> passing;
  for (uint64_t n = 0; n < 30; ++n) {
    if (n % 4 == 1) {
      std::vector<uint8_t> text(FRAME_TEXT_AREA, 0);
      text[0] = 'x';
      trace.Add(testing_support::FrameRecord(text, {.frameNo = n, .kind = FRAME_KIND_TEXT}));
      passing.push_back(n);
    } else {
      testing_support::PacketSpec spec;
      spec.seed = uint8_t(n);
      trace.Add(testing_support::FrameRecord(testing_support::BuildPacket(spec), {.frameNo = n}));
    }
  }
  Session session;
  session.resultDir = dir.path().string();
  session.trcReader = &trace;
  session.stacks = {tree.Stack()};
  session.filter = filter;
  testing_support::RecordingWindow progress;

  auto* ctl = new CJexPipeLineController(progress.handle(), 1, &session);
  IDataProcessorNode* nodes[] = {CPipeLineReadTrcFileNode::CreateInstance(),
                                 CPipeLineDecoderNode::CreateInstance(tree.Stacks()), makeFilterNode(),
                                 CPipeLineResFileWriteNode::CreateInstance()};
  for (IDataProcessorNode* node : nodes) {
    ASSERT_EQ(node->Init(&session, progress.handle()), 0);
    node->SetPipeLineController(ctl);
    ctl->AddNode(node);
  }
  void* out = nullptr;
  uint8_t flag = 0;
  ASSERT_EQ(ctl->FindNode(component_id::RESFILE_WRITE_NODE)
                ->QueryInterface(component_id::RESFILE_WRITE_IF, &out, &flag),
            0);
  auto* writer = static_cast<IPipeLineResFileWriteNode*>(out);
  ASSERT_EQ(writer->OpenResFile(".flt"), 0);
  ctl->Start();
  auto ended = [&] {
    const std::vector<testing_support::RecordedMessage> m = progress.messages();
    return !m.empty() && m.back().msg == WM_BACKEND_MESSAGE && m.back().wParam == BACKEND_RUN_ENDED;
  };
  for (int i = 0; i < 10000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ended());
  ctl->Stop();
  EXPECT_EQ(session.created, std::vector<std::string>{".flt 1"});
  EXPECT_EQ(writer->GetResFileName(), dir.path().string() + "/result_1.flt");
  EXPECT_EQ(writer->GetResFileResult(), 0);
  EXPECT_EQ(Listed(writer->GetResFileName()), passing);
  ctl->Release();
  filter->Release();
}

// Kind-1 messages of frames numbered 3 and 5 straight into a write node.
void Feed(IDataProcessorNode* node, MemoryTrace& trace, bool frames) {
  if (!frames) return;
  for (uint64_t n : {3u, 5u}) {
    _SFrame* frame = nullptr;
    trace.GetFrame(n, &frame);
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, frame, nullptr, 0};
    EXPECT_EQ(node->ProcessMessage(wrapper), 0);
  }
}

TEST(BuiltInNodes, TheWriteNodeMakesItsFileWhenAskedOrAtTheFirstFrameAndReportsFailures) {
  struct Case {
    const char* what;
    bool open;          // OpenResFile(".res") before the frames
    bool frames;        // frames 3 and 5 reach the node
    bool folderExists;  // the result folder is there
    std::vector<std::string> created;
    std::vector<uint64_t> listed;
    int result;
    size_t notices;
  };
  const Case cases[] = {
      {"opened, with frames", true, true, true, {".res 1"}, {3, 5}, 0, 0},
      {"opened, no frames", true, false, true, {".res 1"}, {}, 0, 0},
      {"not opened: made at the first frame", false, true, true, {" 1"}, {3, 5}, 0, 0},
      {"not opened and no frames: no file", false, false, true, {}, {}, 0, 0},
      {"a file that cannot be created", true, true, false, {".res 1"}, {}, -1, 1},
      {"created at the first frame, cannot be", false, true, false, {" 1"}, {}, -1, 1},
  };
  MemoryTrace trace;
  trace.AddFrames(6, [](uint64_t) { return 0; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    testing_support::NoticeCapture notices;
    Session session;
    session.resultDir = (dir.path() / (c.folderExists ? "" : "missing")).string();
    CPipeLineResFileWriteNode* node = CPipeLineResFileWriteNode::CreateInstance();
    node->Init(&session, nullptr);
    if (c.open) {
      EXPECT_EQ(node->OpenResFile(".res"), c.result);
    }
    node->Start();
    Feed(node, trace, c.frames);
    node->Stop();
    EXPECT_EQ(session.created, c.created);
    EXPECT_EQ(node->GetResFileResult(), c.result);
    EXPECT_EQ(notices.Texts().size(), c.notices);
    if (c.notices) {
      EXPECT_EQ(notices.Texts()[0],
                "JEX: Can't write result file \"" + std::string(node->GetResFileName()) + "\"!");
    }
    if (!c.created.empty() && c.folderExists) {
      EXPECT_TRUE(fs::exists(node->GetResFileName()));
      EXPECT_EQ(Listed(node->GetResFileName()), c.listed);
    }
    if (c.created.empty()) {
      EXPECT_STREQ(node->GetResFileName(), "");
    }
    node->Release();
  }
}

}  // namespace
