/*
 * Checks the version rule on fixed inputs, then the table and the plug-in folder against the
 * LibVLC installed on the machine. The second test therefore needs a 3.x library with its plug-ins
 * and fails without them.
 */
#include "libvlc_functions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvel::player {
namespace {

TEST(LibVlcFunctionsTest, MajorVersionFromAbiNumberOrVersionText) {
  // "10.1" shows that all leading digits count, "v3.0" that the text must begin with one.
  struct Case {
    uint32_t abi;
    const char* text;
    int major;
  } cases[] = {
      {0x04000000u, "3.0.21", 4},  // the ABI number wins over the text
      {0x03000000u, nullptr, 3},
      {0, "4.0.0-dev Otto Chriek", 4},
      {0, "3.0.21 Vetinari", 3},
      {0, "10.1", 10},
      {0, "v3.0", 0},
      {0, "", 0},
      {0, nullptr, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InferLibVlcMajorVersion(c.abi, c.text), c.major) << (c.text ? c.text : "(null)");
}

TEST(LibVlcFunctionsTest, SystemLibraryFillsTheTableInItsThreeZeroForms) {
  LibVlcFunctions f = GetLibVlcFunctions();
  ASSERT_TRUE(f.loaded);
  EXPECT_TRUE(f.legacyMediaCreation);
  // With no ABI number, the legacy flag checked above rests on the version text alone.
  EXPECT_EQ(f.abiVersion, 0u);
  // LibVLC 4 only: looked up, absent.
  EXPECT_EQ(f.libvlc_abi_version, nullptr);
  EXPECT_EQ(f.libvlc_video_set_viewport, nullptr);
  EXPECT_EQ(f.libvlc_media_new_uri, nullptr);
  // The casts give function pointers of different types one type, which the braced list needs.
  for (void* entry : {(void*)f.libvlc_new, (void*)f.libvlc_media_player_new,
                      (void*)f.libvlc_video_set_callbacks, (void*)f.libvlc_video_set_format_callbacks,
                      (void*)f.libvlc_media_player_event_manager, (void*)f.libvlc_event_attach,
                      (void*)f.libvlc_media_player_stop, (void*)f.libvlc_media_player_set_time,
                      (void*)f.libvlc_media_get_stats, (void*)f.libvlc_media_new_location})
    EXPECT_NE(entry, nullptr);
  EXPECT_EQ(std::string(f.libvlc_get_version()).substr(0, 2), "3.");
  // The diagnostic points at the system's plug-in folder.
  EXPECT_TRUE(std::filesystem::is_directory(FindVlcFolder())) << FindVlcFolder();
  EXPECT_TRUE(SetupVlcEnvironment());
}

}  // namespace
}  // namespace orvel::player
