/*
 * Checks two helpers for opening things on the desktop. OpenerExitOutcome turns the exit status of
 * the opener program into a TOpenOutcome. NotOpenedMessage turns a target kind, its path or
 * address and that outcome into a warning box, or into none when the item opened. Both tests
 * compare exact texts from tables, so any change of wording shows up here.
 */
#include "ui/model/DesktopOpening.h"

#include <gtest/gtest.h>

namespace trevalo::model {
namespace {

TEST(DesktopOpeningTest, TheOpenersExitStatusSaysWhatHappened) {
  // Only 0 counts as opened, and 2 and 3 have outcomes of their own; 1, 4 and 127 all fold into
  // Failed.
  const std::pair<int, TOpenOutcome> kCases[] = {
      {0, TOpenOutcome::Opened},    {1, TOpenOutcome::Failed}, {2, TOpenOutcome::Missing},
      {3, TOpenOutcome::NoProgram}, {4, TOpenOutcome::Failed}, {127, TOpenOutcome::Failed},
  };
  for (const auto& [status, outcome] : kCases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(OpenerExitOutcome(status), outcome);
  }
}

// Every message names what was not opened and why, as a warning.
TEST(DesktopOpeningTest, WhatCouldNotBeOpenedIsNamedWithTheReason) {
  // Each case holds the target kind, the path or address named in the text (files and folders are
  // quoted, addresses are not), the outcome and the exact text expected.
  const struct {
    TOpenTarget Target;
    const char* What;
    TOpenOutcome Outcome;
    const char* Text;
  } kCases[] = {
      {TOpenTarget::File, "/out/clip.AVI", TOpenOutcome::NoProgram,
       "\"/out/clip.AVI\" cannot be played: no program is set to open .avi files."},
      {TOpenTarget::File, "/out/clip", TOpenOutcome::NoProgram,
       "\"/out/clip\" cannot be played: no program is set to open files of this kind."},
      {TOpenTarget::File, "/out/.hidden", TOpenOutcome::NoProgram,
       "\"/out/.hidden\" cannot be played: no program is set to open files of this kind."},
      {TOpenTarget::File, "/out/clip.mp4", TOpenOutcome::Missing,
       "\"/out/clip.mp4\" cannot be played: the file is no longer there."},
      {TOpenTarget::File, "/out/clip.mp4", TOpenOutcome::Failed,
       "\"/out/clip.mp4\" cannot be played: no program could open it."},
      {TOpenTarget::Folder, "/out/", TOpenOutcome::NoProgram,
       "The folder \"/out/\" cannot be opened: no program is set to open folders."},
      {TOpenTarget::Folder, "/out/", TOpenOutcome::Missing,
       "The folder \"/out/\" cannot be opened: it is no longer there."},
      {TOpenTarget::Address, "https://ffmpeg.org/", TOpenOutcome::NoProgram,
       "https://ffmpeg.org/ cannot be opened: no program is set to open web addresses."},
      {TOpenTarget::Address, "mailto:team@example.org", TOpenOutcome::NoProgram,
       "mailto:team@example.org cannot be opened: no program is set to open e-mail addresses."},
      {TOpenTarget::Address, "ftp://example.org/", TOpenOutcome::NoProgram,
       "ftp://example.org/ cannot be opened: no program is set to open addresses like it."},
      {TOpenTarget::Address, "https://ffmpeg.org/", TOpenOutcome::Missing,
       "https://ffmpeg.org/ cannot be opened: no program could open it."},
  };
  // File texts use the extension in lower case, so ".AVI" becomes ".avi". A name with no
  // extension, or one that starts with a dot, falls back to "files of this kind". Addresses are
  // told apart by their scheme, and a Missing address reads like a failure.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Text);
    const std::optional<TMessageBox> box = NotOpenedMessage(c.Target, c.What, c.Outcome);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, c.Text);
    EXPECT_EQ(box->Caption, "Trevalo");
    EXPECT_EQ(box->Icon, TMessageIcon::Warning);
  }
  EXPECT_FALSE(NotOpenedMessage(TOpenTarget::File, "/out/clip.mp4", TOpenOutcome::Opened).has_value());
}

}  // namespace
}  // namespace trevalo::model
