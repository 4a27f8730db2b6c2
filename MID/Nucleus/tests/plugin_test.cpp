/*
 * Checks the path from a component id to a working node: the id is turned into an export name, the
 * name is looked up in a loaded library, and the factory found there makes a node that is then
 * driven through its interface. The node has to be released before the library is closed, because
 * its code lives in that library.
 */
#include <gtest/gtest.h>

#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "platform/dynlib.h"

namespace {

TEST(FactoryName, SixteenUpperCaseDigitsMostSignificantFirst) {
  struct Case {
    uint64_t id;
    const char* name;
  };
  // The second id checks that leading zeros are kept: 0x00F2... has to give sixteen digits, not
  // fourteen.
  const Case cases[] = {
      {0x161475A9E7E64C11ull, "CreateInstance_161475A9E7E64C11"},
      {0x00F2BAF7F67B4D75ull, "CreateInstance_00F2BAF7F67B4D75"},
      {0, "CreateInstance_0000000000000000"},
      {~0ull, "CreateInstance_FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_STREQ(BuildCreateInstanceName(c.id), c.name);
}

TEST(FactoryName, APluginsFactoryIsFoundByTheBuiltNameAndMakesANode) {
  std::string error;
  void* lib = dynlib::Open(TEST_NODE_PLUGIN_PATH, &error);
  ASSERT_NE(lib, nullptr) << error;
  using Factory = IDataProcessorNode* (*)();
  auto factory =
      reinterpret_cast<Factory>(dynlib::FindExport(lib, BuildCreateInstanceName(0x0123456789ABCDEFull)));
  ASSERT_NE(factory, nullptr);
  // This id differs from the exported one in its last digit alone, F against E, so a match on part
  // of the name would show.
  EXPECT_EQ(dynlib::FindExport(lib, BuildCreateInstanceName(0x0123456789ABCDEEull)), nullptr);

  IDataProcessorNode* node = factory();
  ASSERT_NE(node, nullptr);
  uint64_t id = 0;
  uint32_t instance = 0;
  EXPECT_EQ(node->GetId(&id, &instance), 0);
  EXPECT_EQ(id, 0x0123456789ABCDEFull);
  // Both outputs start with values other than those expected, which proves that the refused query
  // wrote null and 0 itself.
  void* out = reinterpret_cast<void*>(1);
  uint8_t flag = 9;
  EXPECT_EQ(node->QueryInterface(42, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flag, 0);

  // A node that is not running refuses a message and ends it; the last node of a chain ends
  // what reaches it by the release rule.
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_LIVE, nullptr, nullptr, 0};
  // The node ends one reference on either path, so the added one is used up and the count returns
  // to 1.
  wrapper->addRef();
  EXPECT_EQ(node->ProcessMessage(wrapper), -1) << "a node that is not running refuses messages";
  EXPECT_EQ(wrapper->refCount(), 1);
  node->Start();
  wrapper->addRef();
  EXPECT_EQ(node->ProcessMessage(wrapper), 0);
  EXPECT_EQ(wrapper->refCount(), 1);
  wrapper->release();
  EXPECT_EQ(node->OnTimeTick(nullptr), 0) << "the interface's default ignores ticks";
  node->Release();
  dynlib::Close(lib);
}

}  // namespace
