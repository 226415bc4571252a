// The host's effect client over the real modules, registered into a registry
// of the test's own.
#include "host/effect_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestSupport.h"

namespace {

using vorna::host::EffectClient;
using vorna::test::TempDir;

// Registers the two effect modules through the CLI into a registry folder inside `dir` and returns
// that folder's path.
std::string registered(const TempDir& dir) {
  const std::string registry = (dir / "registry").string();
  for (const char* module : {"libinkline.so", "libflash.so"}) {
    const auto run =
        vorna::test::runVorna({"--registry", registry, "register", (vorna::test::libDir() / module).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  return registry;
}

TEST(EffectClient, UnregisteredEffectNamesTheCommandThatRegistersIt) {
  TempDir dir;
  const std::string registry = (dir / "empty").string();
  EffectClient client;
  std::string error;
  // An empty registry cannot supply "film".
  EXPECT_FALSE(client.create("film", registry, "/opt/vorna/bin/vorna", &error));
  // The suggested command puts the binary's "lib" folder beside its "bin" folder, so
  // /opt/vorna/bin/vorna points at /opt/vorna/lib/libflash.so.
  EXPECT_EQ(error, "effect film is not registered in " + registry + "; register it with: vorna --registry " + registry +
                       " register /opt/vorna/lib/libflash.so");
}

TEST(EffectClient, BagSetProgressExecuteAndMembersThroughTheModule) {
  TempDir dir;
  const std::string registry = registered(dir);
  EffectClient client;
  std::string error;
  ASSERT_TRUE(client.create("text", registry, vorna::test::vornaBin().string(), &error)) << error;
  std::string refused;
  // A property bag stops at a value the effect rejects: 7 is no valid alignment, so loading gives
  // E_FAIL and names that entry.
  EXPECT_EQ(client.loadBag({{"Text String", vorna::com::Variant::utf8("Hi")},
                            {"Text Color", vorna::com::Variant::i4(0x102030)},
                            {"Horizontal Alignment", vorna::com::Variant::i4(7)}},
                           &refused),
            E_FAIL);
  EXPECT_EQ(refused, "Horizontal Alignment");
  // Member names match without regard to case, and the text value is converted to the member's
  // type.
  EXPECT_EQ(client.putText("horizalign", "2", &error), S_OK) << error;
  // "9" parses but is out of range, so it fails with E_INVALIDARG; "half" fails as a type
  // mismatch, and an unknown name as DISP_E_UNKNOWNNAME.
  EXPECT_EQ(client.putText("HorizAlign", "9", &error), E_INVALIDARG);
  EXPECT_EQ(client.putText("TextFade", "half", &error), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(client.putText("Nothing", "1", &error), DISP_E_UNKNOWNNAME);
  bool sawColour = false;
  for (const auto& m : client.members()) {
    if (m.name == "TextColor") {
      sawColour = true;
      // The colour loaded from the bag reads back as its decimal text.
      EXPECT_EQ(m.value, std::to_string(0x102030));
    }
    if (m.name == "HorizAlign") {
      EXPECT_EQ(m.value, "2");
    }
    // Progress is set through setProgress, never listed as a member.
    EXPECT_NE(m.name, "Progress");
  }
  EXPECT_TRUE(sawColour);
  dxt::Image in(16, 8, 0xFF000000u), out(16, 8);
  ASSERT_EQ(client.setup(in.surface(), out.surface()), S_OK);
  // Progress outside 0 to 1 is refused.
  EXPECT_EQ(client.setProgress(2.0f), E_INVALIDARG);
  EXPECT_EQ(client.setProgress(0.5f), S_OK);
  EXPECT_EQ(client.execute(&error), S_OK);

  EffectClient image;
  ASSERT_TRUE(image.create("DXImageTransform.Vorna.DXTImageOutEffect", registry, "", &error)) << error;
  EXPECT_EQ(image.putText("ImagePath", (dir / "none.png").string(), &error), S_OK);
  ASSERT_EQ(image.setup(in.surface(), out.surface()), S_OK);
  std::string reason;
  // Executing with a missing image file fails, and the reason names that file.
  EXPECT_TRUE(FAILED(image.execute(&reason)));
  EXPECT_NE(reason.find("none.png"), std::string::npos) << reason;
}

}  // namespace
